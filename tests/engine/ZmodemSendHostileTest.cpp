// The sender against scripted receivers that a real rz would not be: asking
// past the end, asking for the same bytes without end, acknowledging ZEOF
// forever, cancelling, losing carrier, or saying nothing. Each ends with the
// right result and message, the cancel sequence where the sender gives up,
// and never a hang. The script runs on a virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "FrameBytes.h"
#include "SendRig.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemCrc.h"
#include "engine/ZmodemWriter.h"

namespace engine {
namespace {

std::vector<uint8_t> hexHeader(FrameType type, uint32_t position) {
    ScriptedPort sink;
    ZmodemLink link(sink);
    ZmodemHeader header;
    StorePosition(header, position);
    SendHexHeader(link, type, header);
    return sink.sent();
}

// ZRINIT for full duplex, overlapped I/O and CRC-32, with a buffer length.
std::vector<uint8_t> receiverInit(uint16_t bufferLength = 0) {
    return hexHeader(FrameType::Zrinit, 0x23000000u | bufferLength);
}

bool contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// 8 CANs and 10 backspaces at the very end of what was sent.
bool endsWithCancel(const std::vector<uint8_t>& sent) {
    std::vector<uint8_t> cancel(8, 0x18);
    cancel.insert(cancel.end(), 10, 0x08);
    return sent.size() >= cancel.size() &&
           std::equal(cancel.begin(), cancel.end(), sent.end() - static_cast<long>(cancel.size()));
}

// ZDLE followed by the end character, as data subpackets end.
size_t subpacketEnds(const std::vector<uint8_t>& sent, uint8_t end) {
    size_t count = 0;
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        count += sent[i] == 0x18 && sent[i + 1] == end;
    }
    return count;
}

struct Outcome {
    SendResult result;
    std::vector<std::string> messages;
    std::vector<uint8_t> sent;
    std::vector<uint32_t> elapsed;  // each ElapsedSeconds reported
};

constexpr uint32_t fileSize = 4000;

Outcome sendTo(const std::function<void(ScriptedPort&)>& script, const std::string& name = "F.BIN",
               const std::function<void(SendRig&)>& prepare = {}, bool closingExchange = true) {
    SendRig rig;
    SendRig::writeFile(rig.source() / "f.bin", SendRig::content(fileSize, 5), 767968496);
    if (prepare) {
        prepare(rig);
    }
    ScriptedPort port;
    script(port);
    ZmodemLink link(port);
    link.m_baud = 115200;
    RecordingReports reports;
    EngineReporter reporter(reports);
    ZmodemSendArgs args;
    args.fileName = "C:\\" + name;
    args.closingExchange = closingExchange;
    const SendResult result = ZmodemSend(link, reporter, rig.dos(), args);
    return {result, reports.texts(StatusCode::Message), port.sent(),
            reports.values(StatusCode::ElapsedSeconds)};
}

bool hasMessage(const Outcome& o, const std::string& text) {
    return std::find(o.messages.begin(), o.messages.end(), text) != o.messages.end();
}

// The time shown for a send that ended before it began counts from its
// start, not from midnight.
TEST(ZmodemSendHostile, AFailureBeforeTheFileShowsTheTimeItTook) {
    // 19:00 of the day, in BIOS ticks (18.2065 a second).
    constexpr uint32_t evening = 1245124;
    struct Case {
        const char* name;
        std::function<void(ScriptedPort&)> script;
        std::string file;
        SendResult result;
        uint32_t mostSeconds;
    };
    const Case cases[] = {
        {"no carrier at the start",
         [](ScriptedPort& p) {
             p.startAt(evening);
             p.loseCarrier(0);
         },
         "F.BIN", SendResult::NoCarrier, 1},
        {"no such file", [](ScriptedPort& p) { p.startAt(evening); }, "NONE.BIN",
         SendResult::NotFound, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = sendTo(c.script, c.file);
        EXPECT_EQ(o.result, c.result);
        ASSERT_FALSE(o.elapsed.empty());
        EXPECT_LE(o.elapsed.back(), c.mostSeconds);
    }
}

TEST(ZmodemSendHostile, EachReceiverEndsWithTheRightResult) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPort&)> script;
        SendResult result;
        const char* message;  // among the reported messages; "" for none
        bool cancelSent;
    };
    const auto repeated = [](ScriptedPort& port, FrameType type, uint32_t position, int times) {
        for (int i = 0; i < times; ++i) {
            port.feed(hexHeader(type, position), 1);
        }
    };
    const Case cases[] = {
        {"start position past the end of the file",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, fileSize + 1), 1);
         },
         SendResult::Failed, "File positioning error", true},
        {"repositioned past the end during the data",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.feed(hexHeader(FrameType::Zrpos, fileSize + 100), 1);
         },
         SendResult::Failed, "File seek error", true},
        {"the same position asked for without end",
         [&](ScriptedPort& p) {
             p.feed(receiverInit());
             repeated(p, FrameType::Zrpos, 1000, 200);
         },
         SendResult::Failed, "Too many retries", true},
        {"every ZEOF only acknowledged",
         [&](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             repeated(p, FrameType::Zack, 0, 200);
         },
         SendResult::Failed, "Too many retries", true},
        {"headers of no use while the sender waits",
         [&](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             repeated(p, FrameType::Zdata, 0, 200);
         },
         SendResult::Failed, "Too many retries", true},
        {"the file never taken",
         [&](ScriptedPort& p) {
             p.feed(receiverInit());
             repeated(p, FrameType::Znak, 0, 200);
         },
         SendResult::Failed, "Too many retries", true},
        {"receiver cancels during the data",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.feed(std::vector<uint8_t>(8, 0x18), 1);
         },
         SendResult::Cancelled, "Abort", true},
        {"receiver aborts during the data",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.feed(hexHeader(FrameType::Zabort, 0), 1);
         },
         SendResult::Failed, "Abort", true},
        {"receiver goes quiet after the start position",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
         },
         SendResult::Failed, "Timeout", true},
        {"carrier lost during the data",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.loseCarrier(0);
         },
         SendResult::Failed, "Carrier lost", true},
        {"Escape during the data",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.pressEscapeAt(1);
         },
         SendResult::Failed, "User Abort", true},
        {"no receiver at all", [](ScriptedPort&) {}, SendResult::NoZrinit, "", false},
        {"ten headers without ZRINIT",
         [&](ScriptedPort& p) { repeated(p, FrameType::Zrqinit, 0, 10); }, SendResult::NoZrinit, "",
         false},
        {"no carrier at the start", [](ScriptedPort& p) { p.loseCarrier(0); },
         SendResult::NoCarrier, "No Carrier", false},
        {"skipped when offered",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zskip, 0), 1);
             p.feed(hexHeader(FrameType::Zfin, 0), 1);
         },
         SendResult::Skipped, "", false},
        {"skipped at the end of the file",
         [](ScriptedPort& p) {
             p.feed(receiverInit());
             p.feed(hexHeader(FrameType::Zrpos, 0), 1);
             p.feed(hexHeader(FrameType::Zskip, 0), 1);
             p.feed(hexHeader(FrameType::Zfin, 0), 1);
         },
         SendResult::Skipped, "Skip file", false},
    };
    for (const Case& c : cases) {
        const Outcome o = sendTo(c.script);
        EXPECT_EQ(o.result, c.result) << c.name;
        if (*c.message != '\0') {
            EXPECT_TRUE(hasMessage(o, c.message))
                << c.name << ": " << ::testing::PrintToString(o.messages);
        }
        EXPECT_EQ(endsWithCancel(o.sent), c.cancelSent) << c.name;
    }
}

// The disk fails while the data is read: the transfer is cancelled.
TEST(ZmodemSendHostile, ReadErrorCancels) {
    const Outcome o = sendTo(
        [](ScriptedPort& p) {
            p.feed(receiverInit());
            p.feed(hexHeader(FrameType::Zrpos, 0), 1);
        },
        "F.BIN",
        [](SendRig& rig) {
            // The search and the open pass; the seek and the reads fail.
            rig.dos().injectFault(rig.source() / "f.bin", pc::InjectedFault::IoError, 1000, 2);
        });
    EXPECT_EQ(o.result, SendResult::Failed);
    EXPECT_TRUE(hasMessage(o, "Error reading disk") || hasMessage(o, "File positioning error"))
        << ::testing::PrintToString(o.messages);
    EXPECT_TRUE(endsWithCancel(o.sent));
}

TEST(ZmodemSendHostile, FileNotFoundSendsNothing) {
    const Outcome o = sendTo([](ScriptedPort& p) { p.feed(receiverInit()); }, "NONE.BIN");
    EXPECT_EQ(o.result, SendResult::NotFound);
    EXPECT_TRUE(hasMessage(o, "Unable to find/open file"));
    EXPECT_TRUE(o.sent.empty());
}

// The receiver's buffer of 2048 bytes: with 1024-byte subpackets every
// second one ends ZCRCW and waits for ZACK before the next frame.
TEST(ZmodemSendHostile, ReceiverBufferGetsZcrcwEverySecondSubpacket) {
    const Outcome o = sendTo([](ScriptedPort& p) {
        p.feed(receiverInit(2048));
        p.feed(hexHeader(FrameType::Zrpos, 0), 1);
        p.feed(hexHeader(FrameType::Zack, 2048), 1);
        p.feed(hexHeader(FrameType::Zack, 4096), 1);
        p.feed(hexHeader(FrameType::Zrinit, 0x23000000u | 2048), 1);
        p.feed(hexHeader(FrameType::Zfin, 0), 1);
    });
    EXPECT_EQ(o.result, SendResult::Sent);
    EXPECT_TRUE(hasMessage(o, "Transfer complet"));
    // 4000 bytes: 1024 G, 1024 W | 1024 G, 928 E; and the ZFILE's own W.
    EXPECT_EQ(subpacketEnds(o.sent, 'i'), 2u);
    EXPECT_EQ(subpacketEnds(o.sent, 'k'), 2u);
    EXPECT_EQ(subpacketEnds(o.sent, 'h'), 1u);
    // The close: ZFIN answered with "OO".
    ASSERT_GE(o.sent.size(), 2u);
    EXPECT_EQ(o.sent[o.sent.size() - 1], 'O');
    EXPECT_EQ(o.sent[o.sent.size() - 2], 'O');
}

// A receiver without CRC-32 gets CRC-16 binary headers; without the
// closing exchange the sender stops after the receiver's ZRINIT.
TEST(ZmodemSendHostile, Crc16ReceiverAndNoClosingExchange) {
    for (const bool closing : {true, false}) {
        const Outcome o = sendTo(
            [](ScriptedPort& p) {
                p.feed(hexHeader(FrameType::Zrinit, 0x03000000u));
                p.feed(hexHeader(FrameType::Zrpos, 0), 1);
                p.feed(hexHeader(FrameType::Zrinit, 0x03000000u), 1);
                p.feed(hexHeader(FrameType::Zfin, 0), 1);
            },
            "F.BIN", {}, closing);
        EXPECT_EQ(o.result, SendResult::Sent) << closing;
        // ZFILE asking for crash recovery (ZF0 = 3), in the CRC-16 form.
        EXPECT_TRUE(contains(o.sent, wire("*\x18"
                                          "A\x04\x00\x00\x00\x03")))
            << closing;
        EXPECT_FALSE(contains(o.sent, wire("*\x18"
                                           "C")))
            << closing;
        // ZFIN in the CRC-16 form at the end position, then "OO".
        EXPECT_EQ(contains(o.sent, wire("*\x18"
                                        "A\x08\xA0\x0F\x00\x00")),
                  closing)
            << closing;
        EXPECT_EQ(o.sent.back() == 'O', closing) << closing;
    }
}

TEST(ZmodemSendHostile, ChallengeAndFileCrcAreAnswered) {
    const std::vector<uint8_t> bytes = SendRig::content(fileSize, 5);
    const Outcome o = sendTo([](ScriptedPort& p) {
        p.feed(hexHeader(FrameType::Zchallenge, 0x12345678u));
        p.feed(receiverInit(), 1);
        p.feed(hexHeader(FrameType::Zcrc, 0), 1);
        p.feed(hexHeader(FrameType::Zskip, 0), 1);
        p.feed(hexHeader(FrameType::Zfin, 0), 1);
    });
    EXPECT_EQ(o.result, SendResult::Skipped);
    // The challenge's number comes back in a ZACK.
    EXPECT_TRUE(contains(o.sent, hexHeader(FrameType::Zack, 0x12345678u)));
    // The whole file's running CRC-32 (not complemented) as the position.
    EXPECT_TRUE(contains(o.sent, hexHeader(FrameType::Zcrc, crc32Of(bytes))));
}

}  // namespace
}  // namespace engine
