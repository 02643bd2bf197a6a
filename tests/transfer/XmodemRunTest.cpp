// The X-Modem and Y-Modem transfers against lrzsz and scripted peers, over a
// real UART and cable: files arrive whole (up to the 1Ah padding), faults on
// the line are mended or end the transfer as the user is told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <thread>

#include "tests/transfer/TransferRig.h"
#include "transfer/XmodemBlock.h"

namespace {

using namespace std::chrono_literals;
using transfer::TransferEnd;
using transfer::test::patterned;
using transfer::test::TransferRig;

// Runs whole transfers through TransferRig in real time, against lrzsz as a child program or
// against a peer that the test plays itself. In the lrzsz tests the transfer runs on the test's
// thread while the rig's thread carries the bytes, and filters damage or drop some of them. In the
// scripted tests the transfer runs in std::async, so that the test's thread can wait for replies
// and send the next bytes. Results are read from the returned end, the files on both sides, the
// status panel, the alert count and the bytes the peer received.
size_t countOf(const std::string& bytes, char byte) {
    return static_cast<size_t>(std::count(bytes.begin(), bytes.end(), byte));
}

bool haveLrzsz() {
    // The shell returns 0 only if it finds both programs; the tests that need them are skipped
    // otherwise.
    return std::system("command -v sx >/dev/null && command -v rx >/dev/null") == 0;
}

// The received file is the sent one followed by at most one block of 1Ah.
::testing::AssertionResult sameUpToPadding(const std::string& sent, const std::string& received,
                                           size_t block) {
    // The size is tested first so that a short file is reported as different data and substr below
    // never starts beyond the end.
    if (received.size() < sent.size() || received.compare(0, sent.size(), sent) != 0) {
        return ::testing::AssertionFailure()
               << "data differs (sent " << sent.size() << ", got " << received.size() << ")";
    }
    const std::string tail = received.substr(sent.size());
    // Padding only fills up the last block, so a full block of it is an error: 130 bytes in
    // 128-byte blocks arrive as 256, with a tail of 126. An empty file has no last block to fill
    // and is let off this limit, though its tail must still be 1Ah.
    if (tail.size() >= block && !sent.empty()) {
        return ::testing::AssertionFailure() << tail.size() << " bytes of padding";
    }
    if (std::any_of(tail.begin(), tail.end(), [](char c) { return c != 0x1A; })) {
        return ::testing::AssertionFailure() << "padding holds other bytes than 1Ah";
    }
    return ::testing::AssertionSuccess();
}

struct SendCase {
    const char* name;
    bool longBlocks;
    std::vector<std::string> receiver;
};

TEST(XmodemRun, OurSendsArriveWholeAtLrzszsReceiver) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const std::vector<SendCase> cases = {
        {"X-Modem, checksum", false, {"rx", "-q", "-b", "OUT.BIN"}},
        {"X-Modem, CRC", false, {"rx", "-q", "-b", "-c", "OUT.BIN"}},
        {"Y-Modem into the 1K receiver", true, {"rx", "-q", "-b", "-c", "OUT.BIN"}},
    };
    for (const auto& c : cases) {
        for (const size_t size :
             {size_t{0}, size_t{1}, size_t{130}, size_t{1024}, size_t{128 * 8}, size_t{5000}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            TransferRig rig;
            // The size is also the seed, so a failure can be repeated from the trace text alone.
            const std::string sent = patterned(size, static_cast<uint32_t>(size));
            rig.write("UP.BIN", sent);
            rig.startPeer(c.receiver);
            const auto end =
                c.longBlocks ? rig.xmodem.ymodemSend("UP.BIN") : rig.xmodem.xmodemSend("UP.BIN");
            // The result is an optional because a file that cannot be opened gives no end at all;
            // an empty one fails here too.
            EXPECT_EQ(end, std::optional(TransferEnd::Sent));
            // Waiting for rx to end comes before reading its file, which may not be complete while
            // the program still runs.
            EXPECT_EQ(rig.peerExit(), std::optional(0));
            EXPECT_TRUE(sameUpToPadding(sent, rig.read("peer/OUT.BIN"), c.longBlocks ? 1024 : 128));
            EXPECT_EQ(rig.signals.alerts, 1);
        }
    }
}

TEST(XmodemRun, AStartRequestQueuedBeforeTheSendBeginsStartsIt) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    for (const bool longBlocks : {false, true}) {
        SCOPED_TRACE(longBlocks ? "Y-Modem" : "X-Modem");
        TransferRig rig;
        const std::string sent = patterned(3000, 21);
        rig.write("UP.BIN", sent);
        // rx asks once, after a line of text, and never again: the request
        // reaches the queue while the window is still open.
        rig.startPeer({"rx", "-q", "-b", "-c", "OUT.BIN"}, {},
                      [](uint8_t byte, size_t position) -> std::vector<uint8_t> {
                          // The first byte is passed on behind four bytes of text, which makes the
                          // five bytes awaited below. This test must come before the one for 'C',
                          // or the first request would be dropped with the later ones.
                          if (position == 0)
                              return {'o', 'k', '\r', '\n', byte};
                          if (byte == 'C')
                              return {};
                          return {byte};
                      });
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (rig.rx.count() < 5 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        // Stops here if the request is not in the queue: later ones are filtered out, so the send
        // would have nothing to start on.
        ASSERT_EQ(rig.rx.count(), 5u);
        const auto end =
            longBlocks ? rig.xmodem.ymodemSend("UP.BIN") : rig.xmodem.xmodemSend("UP.BIN");
        EXPECT_EQ(end, std::optional(TransferEnd::Sent));
        EXPECT_EQ(rig.peerExit(), std::optional(0));
        EXPECT_TRUE(sameUpToPadding(sent, rig.read("peer/OUT.BIN"), longBlocks ? 1024 : 128));
    }
}

TEST(XmodemRun, LrzszsSendsArriveWhole) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    struct Case {
        const char* name;
        bool longBlocks;
        std::vector<std::string> sender;
    };
    const std::vector<Case> cases = {
        {"sx into X-Modem", false, {"sx", "-q", "-b", "IN.BIN"}},
        {"sx -k into Y-Modem", true, {"sx", "-q", "-b", "-k", "IN.BIN"}},
    };
    for (const auto& c : cases) {
        for (const size_t size :
             {size_t{1}, size_t{130}, size_t{1024}, size_t{128 * 8}, size_t{5000}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            TransferRig rig;
            const std::string sent = patterned(size, static_cast<uint32_t>(size) + 7);
            // Written before the child starts, since sx needs the file as soon as it runs.
            rig.write("peer/IN.BIN", sent);
            rig.startPeer(c.sender);
            const auto end = c.longBlocks ? rig.xmodem.ymodemReceive("DOWN.BIN")
                                          : rig.xmodem.xmodemReceive("DOWN.BIN");
            EXPECT_EQ(end, std::optional(TransferEnd::Complete));
            // The panel is checked as well as the result, as the user sees only the panel.
            EXPECT_EQ(rig.errorRow(), "Transfer complete");
            EXPECT_EQ(rig.peerExit(), std::optional(0));
            EXPECT_TRUE(sameUpToPadding(sent, rig.read("DOWN.BIN"), c.longBlocks ? 1024 : 128));
        }
    }
}

TEST(XmodemRun, OneMebibyteBothWaysUnpaced) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    // At 1024 bytes a block this takes at least 1024 blocks, so the one-byte block number wraps
    // several times in each direction.
    const std::string sent = patterned(1 << 20, 99);
    {
        TransferRig rig;
        rig.write("UP.BIN", sent);
        rig.startPeer({"rx", "-q", "-b", "-c", "OUT.BIN"});
        EXPECT_EQ(rig.xmodem.ymodemSend("UP.BIN"), std::optional(TransferEnd::Sent));
        EXPECT_EQ(rig.peerExit(), std::optional(0));
        EXPECT_TRUE(sameUpToPadding(sent, rig.read("peer/OUT.BIN"), 1024));
        // The size is a whole number of blocks, so no padding is added and both rows show the same
        // figure. The nine columns are filled from the right.
        EXPECT_EQ(rig.rowText(246, 59, 9), "  1048576");
        EXPECT_EQ(rig.rowText(262, 59, 9), "  1048576");
    }
    {
        TransferRig rig;
        rig.write("peer/IN.BIN", sent);
        rig.startPeer({"sx", "-q", "-b", "-k", "IN.BIN"});
        EXPECT_EQ(rig.xmodem.ymodemReceive("DOWN.BIN"), std::optional(TransferEnd::Complete));
        EXPECT_TRUE(sameUpToPadding(sent, rig.read("DOWN.BIN"), 1024));
        EXPECT_EQ(rig.rowText(262, 59, 9), "  1048576");
    }
}

TEST(XmodemRun, ReceiverFallsBackToChecksumForASenderThatOnlyAnswersNak) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    TransferRig rig;
    const std::string sent = patterned(300, 3);
    rig.write("peer/IN.BIN", sent);
    size_t crcRequests = 0;
    // sx never sees the 'C' requests, only the NAKs after them.
    rig.startPeer({"sx", "-q", "-b", "IN.BIN"}, [&](uint8_t byte, size_t) -> std::vector<uint8_t> {
        // This filter sits on the way to sx, so it sees what the receiver sends. The requests are
        // counted before they are dropped.
        if (byte == 'C') {
            ++crcRequests;
            return {};
        }
        return {byte};
    });
    EXPECT_EQ(rig.xmodem.xmodemReceive("DOWN.BIN"), std::optional(TransferEnd::Complete));
    // The same fifteen requests as in the receiver's own test, here counted on the cable.
    EXPECT_EQ(crcRequests, 15u);
    EXPECT_TRUE(sameUpToPadding(sent, rig.read("DOWN.BIN"), 128));
}

TEST(XmodemRun, CorruptedAndDroppedBytesAreRefusedAndTheFileStillArrivesWhole) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    struct Case {
        const char* name;
        // Counted from 0: 133 + 50 is offset 50 of block 2, 3 * 133 - 1 is the last byte of block
        // 3, its low CRC byte, and 3 * 133 is the first byte of block 4.
        size_t at;
        bool drop;
    };
    // Positions in sx's stream of 133-byte blocks.
    const std::vector<Case> cases = {
        {"a data byte of block 2 changed", 133 + 50, false},
        {"a CRC byte of block 3 changed", 3 * 133 - 1, false},
        {"a data byte of block 2 dropped", 133 + 50, true},
        {"the start byte of block 4 dropped", 3 * 133, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        // 778 bytes make seven blocks, so each fault falls well inside the stream.
        const std::string sent = patterned(128 * 6 + 10, 11);
        rig.write("peer/IN.BIN", sent);
        rig.startPeer({"sx", "-q", "-b", "IN.BIN"}, {},
                      [&](uint8_t byte, size_t position) -> std::vector<uint8_t> {
                          // The position runs on through repeated blocks, so the fault strikes
                          // once and the repeat passes unchanged.
                          if (position != c.at)
                              return {byte};
                          if (c.drop)
                              return {};
                          return {static_cast<uint8_t>(byte ^ 0x40)};
                      });
        EXPECT_EQ(rig.xmodem.xmodemReceive("DOWN.BIN"), std::optional(TransferEnd::Complete));
        EXPECT_TRUE(sameUpToPadding(sent, rig.read("DOWN.BIN"), 128));
        // At least one NAK shows that the fault reached the receiver and was refused; a whole file
        // alone would not prove that.
        EXPECT_NE(countOf(rig.peerReceived(), 0x15), 0u);
    }
}

// Builds the 133-byte CRC form only, so a script must send it while the receiver still asks with
// 'C'.
std::string block(uint8_t number, char fill) {
    std::vector<uint8_t> data(128, static_cast<uint8_t>(fill));
    std::vector<uint8_t> out(1029);
    out.resize(transfer::buildBlock(out, number, data, transfer::BlockCheck::Crc16));
    return {out.begin(), out.end()};
}

// A peer played by the test: it answers the receiver's requests itself.
struct ScriptedPeer {
    TransferRig& rig;
    // Waits until the receiver has sent `count` bytes equal to `byte`.
    bool waitFor(char byte, size_t count) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        // The count covers everything received since the rig was made, not just new bytes. A
        // script waiting for a second ACK therefore asks for 2, not for 1 again.
        while (countOf(rig.peerReceived(), byte) < count) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    void send(const std::string& bytes) { rig.peer->send(bytes); }
};

struct FaultCase {
    const char* name;
    // Returns nothing, as the ASSERT macros inside need. A failed one leaves only the script; the
    // test body goes on to wait for the transfer.
    std::function<void(ScriptedPeer&)> script;
    TransferEnd end;
    const char* errorRow;
    // CAN bytes the peer must have received by the end.
    size_t cans;
    // Size of the file left on drive C:, which keeps the blocks accepted before a fault.
    size_t written;
};

TEST(XmodemRun, LineFaultsEndTheReceiveAsTheUserIsTold) {
    auto bad = block(2, 'b');
    bad[40] ^= 1;
    const std::vector<FaultCase> cases = {
        {"the eleventh consecutive error on a block",
         [bad](ScriptedPeer& p) {
             ASSERT_TRUE(p.waitFor('C', 1));
             p.send(block(1, 'a'));
             // Block 1 must be acknowledged first, so that the errors that follow all count
             // against block 2.
             ASSERT_TRUE(p.waitFor(0x06, 1));
             for (size_t i = 1; i <= 11; ++i) {
                 p.send(bad);
                 // Each NAK is awaited before the next bad block, because bytes that come while
                 // the receiver waits for a quiet line are dropped and not counted as an error.
                 // The eleventh gets no NAK, so there is nothing to wait for.
                 if (i <= 10) {
                     ASSERT_TRUE(p.waitFor(0x15, i));
                 }
             }
         },
         TransferEnd::Error, "Transfer Error", 1, 128},
        {"a skipped block number",
         [](ScriptedPeer& p) {
             ASSERT_TRUE(p.waitFor('C', 1));
             p.send(block(1, 'a'));
             ASSERT_TRUE(p.waitFor(0x06, 1));
             p.send(block(3, 'c'));
         },
         TransferEnd::Error, "Transfer Error", 1, 128},
        {"a repeat of the last block is not written",
         [](ScriptedPeer& p) {
             ASSERT_TRUE(p.waitFor('C', 1));
             p.send(block(1, 'a'));
             ASSERT_TRUE(p.waitFor(0x06, 1));
             p.send(block(1, 'a'));
             ASSERT_TRUE(p.waitFor(0x06, 2));
             // The first EOT is answered with a NAK and only the second ends the file, so the
             // script sends it twice.
             p.send("\x04");
             ASSERT_TRUE(p.waitFor(0x15, 1));
             p.send("\x04");
         },
         TransferEnd::Complete, "Transfer complete", 0, 128},
        {"the carrier goes",
         [](ScriptedPeer& p) {
             ASSERT_TRUE(p.waitFor('C', 1));
             p.send(block(1, 'a'));
             ASSERT_TRUE(p.waitFor(0x06, 1));
             ASSERT_TRUE(p.rig.carrier(false));
         },
         TransferEnd::NoCarrier, "No Carrier", 0, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferRig rig;
        ScriptedPeer peer{rig};
        // The receive blocks until it ends, so it needs its own thread. The future is declared
        // after the rig and is destroyed first; its destructor waits for the thread, which keeps
        // the rig alive as long as the transfer uses it.
        auto run =
            std::async(std::launch::async, [&] { return rig.xmodem.xmodemReceive("DOWN.BIN"); });
        c.script(peer);
        ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(run.get(), std::optional(c.end));
        EXPECT_EQ(rig.errorRow(), c.errorRow);
        // Gives the last bytes time to cross the cable, so that a CAN on its way, or one too many,
        // is counted.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(countOf(rig.peerReceived(), 0x18), c.cans);
        EXPECT_EQ(rig.read("DOWN.BIN").size(), c.written);
        EXPECT_EQ(rig.signals.alerts, 1);
    }
}

TEST(XmodemRun, EscapeEndsEitherSideAsAUserAbort) {
    for (const bool sending : {false, true}) {
        SCOPED_TRACE(sending ? "send" : "receive");
        TransferRig rig;
        rig.write("UP.BIN", "some text");
        ScriptedPeer peer{rig};
        auto run = std::async(std::launch::async, [&] {
            return sending ? rig.xmodem.xmodemSend("UP.BIN") : rig.xmodem.xmodemReceive("DOWN.BIN");
        });
        // The first request shows that the receiver is running before Escape is pressed. A sender
        // is silent until it is asked, so there is nothing to wait for.
        if (!sending) {
            ASSERT_TRUE(peer.waitFor('C', 1));
        }
        rig.platform.pressEscape = true;
        ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(run.get(), std::optional(TransferEnd::UserAbort));
        EXPECT_EQ(rig.errorRow(), "User Abort");
        // The receiver cancels through the transmit queue; the sender sends nothing.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(countOf(rig.peerReceived(), 0x18), sending ? 0u : 1u);
        // An abort by the user sounds the alert when sending but not when receiving.
        EXPECT_EQ(rig.signals.alerts, sending ? 1 : 0);
    }
}

TEST(XmodemRun, FilesThatCannotBeOpenedAndReadOnlyUploads) {
    TransferRig rig;
    // Neither transfer begins: there is no end to report, the bad filename is shown once for each,
    // and nothing goes out on the cable.
    EXPECT_EQ(rig.xmodem.xmodemSend("NOSUCH.BIN"), std::nullopt);
    EXPECT_EQ(rig.xmodem.ymodemReceive("NODIR\\X.BIN"), std::nullopt);
    EXPECT_EQ(rig.signals.badFilenames, 2);
    EXPECT_TRUE(rig.peerReceived().empty());

    // A file the user may not write is still sent.
    rig.write("RO.BIN", "read only");
    std::filesystem::permissions(rig.driveC / "RO.BIN", std::filesystem::perms::owner_read);
    ScriptedPeer peer{rig};
    auto run = std::async(std::launch::async, [&] { return rig.xmodem.xmodemSend("RO.BIN"); });
    // The sender empties its queues as it starts: ask until the block comes,
    // as a receiver does.
    for (int tries = 0; tries < 100 && countOf(rig.peerReceived(), 0x01) == 0; ++tries) {
        peer.send("C");
        // A hundred tries of 50 ms give the sender about five seconds to answer; the loop stops as
        // soon as an SOH is seen.
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(peer.waitFor(0x01, 1));
    // Nine bytes fit into one block, so a single ACK is enough before the EOT, which needs an ACK
    // of its own below.
    peer.send("\x06");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (countOf(rig.peerReceived(), 0x04) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    peer.send("\x06");
    ASSERT_EQ(run.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(run.get(), std::optional(TransferEnd::Sent));
    const std::string sent = rig.peerReceived();
    ASSERT_GE(sent.size(), 133u);
    // The data starts behind the three header bytes, and the text is nine characters long.
    EXPECT_EQ(sent.substr(3, 9), "read only");
    // The upper row shows the file's own length, the lower one the bytes sent in whole blocks,
    // padding included.
    EXPECT_EQ(rig.rowText(246, 59, 9), "        9");
    EXPECT_EQ(rig.rowText(262, 59, 9), "      128");
}

}  // namespace
