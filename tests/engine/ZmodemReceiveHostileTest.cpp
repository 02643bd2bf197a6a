// The receiver against scripted senders that do what a real one will not:
// names that climb out of the directory, names the file layer refuses,
// sizes past 32 bits, subpackets past the receiver's buffer, commands, and
// the retry and position rules. Each ends in a refusal, an error or a
// correct file inside the directory, never a crash or a file outside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ReceiveRig.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemReceive.h"
#include "engine/ZmodemWriter.h"

namespace engine::test {
namespace {

// Frames as a sender writes them, collected in order.
class SenderScript {
public:
    SenderScript() { m_writer.m_sendCrc32 = true; }

    SenderScript& hex(FrameType type, uint32_t position = 0) {
        ZmodemHeader header;
        StorePosition(header, position);
        SendHexHeader(m_writer, type, header);
        return *this;
    }
    SenderScript& binary(FrameType type, uint32_t position = 0) {
        ZmodemHeader header;
        StorePosition(header, position);
        SendBinaryHeader(m_writer, type, header);
        return *this;
    }
    SenderScript& subpacket(const std::string& data, uint8_t end) {
        SendDataSubpacket(
            m_writer,
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
            end);
        return *this;
    }
    // ZFILE with ZF0 (the conversion option) and its file information.
    SenderScript& file(const std::string& info, uint8_t conversion = 0) {
        ZmodemHeader header;
        header.p[HeaderField::Zf0] = conversion;
        SendBinaryHeader(m_writer, FrameType::Zfile, header);
        return subpacket(info, ZByte::Zcrcw);
    }
    SenderScript& data(uint32_t position, const std::string& bytes, uint8_t end = ZByte::Zcrce) {
        return binary(FrameType::Zdata, position).subpacket(bytes, end);
    }
    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return m_out.sent(); }

private:
    ScriptedPort m_out;
    ZmodemLink m_writer{m_out};
};

std::string info(const std::string& name, const std::string& fields = "3 14524770400") {
    return name + std::string(1, '\0') + fields + std::string(1, '\0');
}

struct Outcome {
    bool ok = false;
    ReportRecorder reports;
    std::vector<uint8_t> sent;
    std::vector<std::string> messages;
    bool has(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    bool sentContains(const std::string& bytes) const {
        return std::search(sent.begin(), sent.end(), bytes.begin(), bytes.end()) != sent.end();
    }
    // The cancel sequence: eight CANs and ten backspaces, last of all.
    bool endsWithCancel() const {
        const std::string cancel = std::string(8, '\x18') + std::string(10, '\x08');
        return sent.size() >= cancel.size() &&
               std::equal(cancel.begin(), cancel.end(), sent.end() - cancel.size());
    }
};

// The sender's script arrives at once; "OO", the sender's last word, a tick
// later (after the receiver's ZFIN has emptied the line).
Outcome receive(ReceiveDrive& drive, const SenderScript& script, bool closeWithOO = true,
                uint32_t startTick = 0) {
    ScriptedPort port;
    port.startAt(startTick);
    port.feed(script.bytes());
    if (closeWithOO) {
        const uint8_t oo[] = {'O', 'O'};
        port.feed(oo, 1);
    }
    ZmodemLink link(port);
    Outcome outcome;
    EngineReporter reporter(outcome.reports);
    outcome.ok = ZmodemReceive(link, reporter, *drive.dos, {"", 115200, 1});
    outcome.sent = port.sent();
    outcome.messages = outcome.reports.texts(StatusCode::Message);
    return outcome;
}

// The hex header a receiver sends, as text: type and P0..P3.
std::string hexHeaderStart(uint8_t type, uint32_t position) {
    char text[16];
    std::snprintf(text, sizeof text,
                  "**\x18"
                  "B%02x%02x%02x%02x%02x",
                  type, position & 0xFF, (position >> 8) & 0xFF, (position >> 16) & 0xFF,
                  position >> 24);
    return text;
}

TEST(ZmodemReceiveHostile, NamesStayInsideTheDirectoryOrAreRefused) {
    struct Case {
        std::string remote;
        std::string stored;            // "" when refused
        std::string directoryThere{};  // a directory already in the receiving folder
    };
    const Case cases[] = {
        {"../../.profile", ".PROFILE"},
        // DOS device names are plain names on the host's file system.
        {"CON", "CON"},
        {"nul", "NUL"},
        {"COM1", "COM1"},
        {"c:\\dos\\prn", "PRN"},
        {"name\xff", "NAME\xff"},
        {"\xff", "\xff"},
        {"sub", "", "SUB"},
        {"..\\sub", "", "sub"},
        {"/etc/x", "X"},
        {"C:\\DOS\\Readme.Txt", "README.TXT"},
        {"..\\..\\up\\evil", "EVIL"},
        {"a/b\\c:d.txt", "D.TXT"},
        {"archive.tar.gz", "ARCHIVE.TAR.GZ"},
        {std::string(40, 'x') + ".longer-than-8.3", std::string(40, 'X') + ".LONGER-THAN-8.3"},
        {std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(200, 'f') + "/ok",
         "OK"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"sub/..", ""},
        {"bad\x01name", ""},
        {"tab\tname", ""},
        {"star*", ""},
        {std::string(300, 'n'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        ReceiveDrive drive;
        if (!c.directoryThere.empty()) {
            std::filesystem::create_directory(drive.down() / c.directoryThere);
        }
        SenderScript script;
        script.file(info(c.remote)).data(0, "abc").hex(FrameType::Zeof, 3).hex(FrameType::Zfin);
        const Outcome outcome = receive(drive, script);
        const std::vector<std::string> files = drive.allFiles();
        if (c.stored.empty()) {
            EXPECT_FALSE(outcome.ok);
            EXPECT_TRUE(outcome.endsWithCancel());
            EXPECT_TRUE(files.empty()) << files.front();
            ASSERT_FALSE(outcome.messages.empty());
            EXPECT_TRUE(outcome.messages.back().starts_with("Unable to create "))
                << outcome.messages.back();
        } else {
            EXPECT_TRUE(outcome.ok) << outcome.messages.back();
            EXPECT_EQ(files, std::vector<std::string>{"drive/down/" + c.stored});
            EXPECT_EQ(ReceiveDrive::read(drive.down() / c.stored), "abc");
        }
        // Refused or not, the file was reported.
        EXPECT_EQ(outcome.reports.texts(StatusCode::FileName).size(), 1u);
    }
}

// Downloads land in the program's folder unless the user set another one,
// and that folder holds the engine the program runs, the settings that
// hold its command lines, the phone book and the macros. A sender naming
// one of them (a BBS can start a download by itself) must not replace it,
// create it, or add to it.
TEST(ZmodemReceiveHostile, TheProgramsOwnFilesAreNeverReplacedOrCreated) {
    struct Case {
        const char* remote;
        const char* existing;  // the host name already there, "" for none
    };
    const Case cases[] = {
        {"KAVRO.OVL", "KAVRO.OVL"},
        {"kavro.ovl", "KAVRO.OVL"},
        {"C:\\KAVRO.INI", "KAVRO.INI"},
        {"KAVRO.INI", ""},
        {"../KAVRO.FON", "KAVRO.FON"},
        {"KAVRO.KEY", ""},
        {"KAVRO.FO$", ""},
        {"KAVRO.IN$", ""},
        {"KAVRO.KE$", ""},
        {"kavro-pc.ini", "kavro-pc.ini"},
        {"KAVRO-PC.LOCK", "kavro-pc.lock"},
        {"kavro", ""},
        {"kavro-modem", "kavro-modem"},
    };
    const std::string old = "the user's own";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        ReceiveDrive drive;
        const bool existed = *c.existing != '\0';
        if (existed) {
            // A part of the same date, shorter than offered: the one a
            // resumption would add to.
            ReceiveDrive::write(drive.down() / c.existing, old, 1700000000);
        }
        SenderScript script;
        script.file(info(c.remote, "40 14524770400"), 3)
            .data(existed ? static_cast<uint32_t>(old.size()) : 0, "planted")
            .hex(FrameType::Zeof, static_cast<uint32_t>(old.size() + 7))
            .hex(FrameType::Zfin);
        const Outcome outcome = receive(drive, script);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.endsWithCancel());
        ASSERT_FALSE(outcome.messages.empty());
        EXPECT_TRUE(outcome.messages.back().starts_with("Unable to create "))
            << outcome.messages.back();
        const std::vector<std::string> expected =
            existed ? std::vector<std::string>{std::string("drive/down/") + c.existing}
                    : std::vector<std::string>{};
        EXPECT_EQ(drive.allFiles(), expected);
        if (existed) {
            EXPECT_EQ(ReceiveDrive::read(drive.down() / c.existing), old);
        }
    }
}

// The same names are ordinary files anywhere but the program's folder.
TEST(ZmodemReceiveHostile, TheProgramsFileNamesAreReceivedIntoAnotherFolder) {
    ReceiveDrive drive;
    std::filesystem::create_directories(drive.down() / "FILES");
    ASSERT_TRUE(drive.dos->changeDirectory("FILES").ok());
    SenderScript script;
    script.file(info("KAVRO.INI")).data(0, "abc").hex(FrameType::Zeof, 3).hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(drive.allFiles(), std::vector<std::string>{"drive/down/FILES/KAVRO.INI"});
}

TEST(ZmodemReceiveHostile, ARefusedNameIsShownAsTheFileLayerGotIt) {
    ReceiveDrive drive;
    SenderScript script;
    script.file(info("dir/.."));
    const Outcome outcome = receive(drive, script);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.has("Unable to create .."));
}

TEST(ZmodemReceiveHostile, ASizeOfTwentyDigitsIsHeldAtTheLargest32BitValue) {
    ReceiveDrive drive;
    SenderScript script;
    script.file(info("big", "99999999999999999999 14524770400"))
        .data(0, "abc")
        .hex(FrameType::Zeof, 3)
        .hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(ReceiveDrive::read(drive.down() / "BIG"), "abc");
    EXPECT_EQ(outcome.reports.values(StatusCode::FileSize).front(), 4294967295u);
}

TEST(ZmodemReceiveHostile, SubpacketsLongerThan1024BytesAreRefused) {
    struct Case {
        const char* what;
        bool inFileInformation;
    };
    for (const Case& c : {Case{"file information", true}, Case{"data", false}}) {
        SCOPED_TRACE(c.what);
        ReceiveDrive drive;
        SenderScript script;
        const std::string tooLong(1025, 'L');
        if (c.inFileInformation) {
            script.file(info("long") + tooLong);
        } else {
            script.file(info("long", "2000 14524770400")).data(0, tooLong);
        }
        // Nothing more comes: the receiver asks again until its retries or
        // tries run out.
        const Outcome outcome = receive(drive, script, false);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.endsWithCancel());
        if (c.inFileInformation) {
            EXPECT_TRUE(outcome.sentContains(hexHeaderStart(6, 0))) << "ZNAK";
            EXPECT_TRUE(drive.allFiles().empty());
        } else {
            EXPECT_TRUE(outcome.has("0 Bad CRC"));
            EXPECT_EQ(ReceiveDrive::read(drive.down() / "LONG"), "");
        }
    }
}

TEST(ZmodemReceiveHostile, ACommandIsAcknowledgedAndNeverCarriedOut) {
    ReceiveDrive drive;
    SenderScript script;
    const std::string command = "touch " + (drive.down() / "PWNED").string() + std::string(1, '\0');
    script.binary(FrameType::Zcommand).subpacket(command, ZByte::Zcrcw).hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.sentContains(hexHeaderStart(15, 0))) << "ZCOMPL";
    EXPECT_TRUE(outcome.sentContains(hexHeaderStart(8, 0))) << "ZFIN";
    EXPECT_TRUE(drive.allFiles().empty());
}

TEST(ZmodemReceiveHostile, FreeSpaceIsAnsweredWithTheDrivesFreeBytes) {
    ReceiveDrive drive;
    SenderScript script;
    script.hex(FrameType::Zfreecnt).hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    const std::string ack = hexHeaderStart(3, 0).substr(0, 6);
    const auto at = std::search(outcome.sent.begin(), outcome.sent.end(), ack.begin(), ack.end());
    ASSERT_NE(at, outcome.sent.end());
    const std::string digits(at + 6, at + 14);
    uint32_t answered = 0;
    for (int i = 3; i >= 0; --i) {
        answered =
            answered << 8 | static_cast<uint32_t>(std::stoul(digits.substr(i * 2, 2), nullptr, 16));
    }
    const auto free = drive.dos->freeBytes('C');
    ASSERT_TRUE(free.ok());
    const uint64_t expected = std::min<uint64_t>(*free, 0xFFFFFFFFu);
    // Other programs write to the same disk meanwhile.
    EXPECT_NEAR(static_cast<double>(answered), static_cast<double>(expected),
                static_cast<double>(expected) / 100 + 1e6);
}

TEST(ZmodemReceiveHostile, DataAtAnotherPositionSendsTheAttentionStringAndAsksAgain) {
    ReceiveDrive drive;
    SenderScript script;
    script.binary(FrameType::Zsinit).subpacket(std::string("ATTN!") + '\0', ZByte::Zcrcw);
    script.file(info("pos"))
        .data(7, "xyz")
        .data(0, "abc")
        .hex(FrameType::Zeof, 3)
        .hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.has("Bad position"));
    EXPECT_TRUE(outcome.sentContains("ATTN!"));
    EXPECT_EQ(ReceiveDrive::read(drive.down() / "POS"), "abc");
}

// After the receiver has asked for where it is, what still comes of the
// stream it replaced may read as headers that fail their check. Each used to
// be answered with another request, and each request brought another start
// and more such debris, until the retries were gone on a clean line. Only a
// search that finds no header within the garbage limit asks again.
TEST(ZmodemReceiveHostile, DebrisBeforeTheAskedStartIsNotAnsweredWithMoreRequests) {
    // A binary CRC-32 header of ZDATA whose check bytes are wrong.
    const std::string damagedHeader = std::string("*\x18" "C\x0a\x00\x00\x00\x00") +
                                      std::string(4, '\0');
    struct Case {
        const char* what;
        std::string debris;
        size_t requestsForZero;  // ZRPOS 0: the first, the one after "Bad position", ...
    };
    const Case cases[] = {
        {"no debris", "", 2},
        {"four damaged headers", damagedHeader + damagedHeader + damagedHeader + damagedHeader, 2},
        {"no header within the garbage limit", std::string(32768, 'g'), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveDrive drive;
        SenderScript script;
        script.file(info("debris")).data(5, "stale");
        std::vector<uint8_t> bytes = script.bytes();
        bytes.insert(bytes.end(), c.debris.begin(), c.debris.end());
        SenderScript rest;
        rest.data(0, "abc").hex(FrameType::Zeof, 3).hex(FrameType::Zfin);
        bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());

        ScriptedPort port;
        port.feed(bytes);
        const uint8_t oo[] = {'O', 'O'};
        port.feed(oo, 1);
        ZmodemLink link(port);
        ReportRecorder reports;
        EngineReporter reporter(reports);
        EXPECT_TRUE(ZmodemReceive(link, reporter, *drive.dos, {"", 115200, 1}));
        EXPECT_EQ(ReceiveDrive::read(drive.down() / "DEBRIS"), "abc");
        const std::vector<uint8_t>& sent = port.sent();
        const std::string request = hexHeaderStart(9, 0);  // ZRPOS
        size_t requests = 0;
        for (auto at = sent.begin();
             (at = std::search(at, sent.end(), request.begin(), request.end())) != sent.end();
             ++at) {
            ++requests;
        }
        EXPECT_EQ(requests, c.requestsForZero);
    }
}

TEST(ZmodemReceiveHostile, EndOfFileAtAnotherPositionIsIgnored) {
    ReceiveDrive drive;
    SenderScript script;
    script.file(info("eof", "6 14524770400"))
        .data(0, "abc")
        .hex(FrameType::Zeof, 99)
        .data(3, "def")
        .hex(FrameType::Zeof, 6)
        .hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(ReceiveDrive::read(drive.down() / "EOF"), "abcdef");
}

// Ten errors in a row are retried, the eleventh fails the file; every good
// subpacket gives ten retries again.
TEST(ZmodemReceiveHostile, TenRetriesAFileRestoredByEveryGoodSubpacket) {
    struct Case {
        int naksBefore;
        int naksAfter;
        bool ok;
    };
    const Case cases[] = {{10, 0, true}, {11, 0, false}, {10, 10, true}, {0, 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.naksBefore) + " then " + std::to_string(c.naksAfter));
        ReceiveDrive drive;
        SenderScript script;
        script.file(info("retry", "6 14524770400"));
        for (int i = 0; i < c.naksBefore; ++i) {
            script.hex(FrameType::Znak);
        }
        script.data(0, "abc", ZByte::Zcrcw);
        for (int i = 0; i < c.naksAfter; ++i) {
            script.hex(FrameType::Znak);
        }
        script.data(3, "def").hex(FrameType::Zeof, 6).hex(FrameType::Zfin);
        const Outcome outcome = receive(drive, script);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.endsWithCancel(), !c.ok);
        EXPECT_EQ(ReceiveDrive::read(drive.down() / "RETRY"), c.ok                ? "abcdef"
                                                              : c.naksBefore > 10 ? ""
                                                                                  : "abc");
    }
}

TEST(ZmodemReceiveHostile, TheSecondFileStartsWithWaitForFile) {
    ReceiveDrive drive;
    SenderScript script;
    script.file(info("one")).data(0, "111").hex(FrameType::Zeof, 3);
    script.file(info("two")).data(0, "222").hex(FrameType::Zeof, 3).hex(FrameType::Zfin);
    const Outcome outcome = receive(drive, script);
    EXPECT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.has("Wait for File"));
    EXPECT_EQ(outcome.messages.back(), "Transfer complet");
    EXPECT_EQ(ReceiveDrive::read(drive.down() / "ONE"), "111");
    EXPECT_EQ(ReceiveDrive::read(drive.down() / "TWO"), "222");
}

TEST(ZmodemReceiveHostile, ASilentSenderEndsInTimeoutAfterTenOffers) {
    ReceiveDrive drive;
    const Outcome outcome = receive(drive, SenderScript{}, false);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.has("Timeout"));
    EXPECT_TRUE(outcome.endsWithCancel());
    // Ten ZRINITs, each with ZF0 = 27h (CRC-32, break, overlapped, full duplex).
    const std::string zrinit = hexHeaderStart(1, 0x27000000);
    size_t count = 0;
    for (auto at = outcome.sent.begin(); (at = std::search(at, outcome.sent.end(), zrinit.begin(),
                                                           zrinit.end())) != outcome.sent.end();
         ++at) {
        ++count;
    }
    EXPECT_EQ(count, 10u);
}

// The time shown for a reception that ended before any file came counts
// from its start, not from midnight.
TEST(ZmodemReceiveHostile, AFailureBeforeAnyFileShowsTheTimeItTook) {
    // 19:00 of the day, in BIOS ticks (18.2065 a second).
    constexpr uint32_t evening = 1245124;
    struct Case {
        const char* name;
        SenderScript script;
        uint32_t mostSeconds;
    };
    Case cases[] = {
        {"a silent sender", SenderScript{}, 110},
        {"a sender that cancels at once", SenderScript{}, 1},
        {"a sender of headers of no use", SenderScript{}, 1},
    };
    cases[1].script.hex(FrameType::Zcan);
    for (int i = 0; i < 12; ++i) {
        cases[2].script.hex(FrameType::Zrqinit);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiveDrive drive;
        const Outcome outcome = receive(drive, c.script, false, evening);
        EXPECT_FALSE(outcome.ok);
        const std::vector<uint32_t> elapsed = outcome.reports.values(StatusCode::ElapsedSeconds);
        ASSERT_FALSE(elapsed.empty());
        EXPECT_LE(elapsed.back(), c.mostSeconds);
    }
}

TEST(ZmodemReceiveHostile, NoPortIsReportedWithoutCancel) {
    ReceiveDrive drive;
    ScriptedPort port;
    ZmodemLink link(port);
    ReportRecorder reports;
    EngineReporter reporter(reports);
    EXPECT_FALSE(ZmodemReceive(link, reporter, *drive.dos, {"", 115200, 0}));
    EXPECT_EQ(reports.texts(StatusCode::Message), std::vector<std::string>{"No seriell port"});
    EXPECT_TRUE(port.sent().empty());
}

}  // namespace
}  // namespace engine::test
