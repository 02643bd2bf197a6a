// sendModemString: "^" control characters, "~" pauses, local echo, and
// nothing sent without a port or without CTS.

#include <gtest/gtest.h>

#include "serial/ModemString.h"
#include "tests/core/CoreRig.h"

namespace core::test {
namespace {

// Sends strings through the main loop's sendModemString and compares what arrives at the modem end
// of the cable. The table covers decoding and pauses on a ready line; the tests after it cover a
// line that is not ready, local echo, a line that stalls halfway, a queue without room and two
// strings in a row. Bytes and line signals cross the cable asynchronously, so the tests wait for
// them with eventually before they judge the result.
struct ModemStringCase {
    const char* name;
    std::string field;
    std::string sent;
    int pauses;
};

class ModemStringTable : public ::testing::TestWithParam<ModemStringCase>, public CoreRig {};

TEST_P(ModemStringTable, SendsTheDecodedBytes) {
    const ModemStringCase& c = GetParam();
    open();
    modemLines(false);
    const auto before = test.clock().elapsed();
    loop.sendModemString(c.field);
    EXPECT_EQ(tx.count(), 0);  // returns once drained
    ASSERT_TRUE(eventually([&] { return received().size() >= c.sent.size(); }));
    EXPECT_EQ(received(), c.sent);
    // Each "~" costs at least 700 ms and sends no byte. For "~~~+++~~~" the six pauses put the
    // elapsed time at 4200 ms or more, and below 5200 ms.
    EXPECT_GE(test.clock().elapsed() - before, std::chrono::milliseconds(700) * c.pauses);
    EXPECT_LT(test.clock().elapsed() - before, std::chrono::milliseconds(700) * c.pauses + 1s);
}

// "^" turns the next character into its control code, 0x40 lower: "M" (0x4D) becomes CR (0x0D) and
// a second "^" (0x5E) becomes 0x1E. The explicit length 8 keeps the NULs inside the field, and
// "\x1e" "A" is split because the hex escape would otherwise take in the "A".
INSTANTIATE_TEST_SUITE_P(
    Fields, ModemStringTable,
    ::testing::Values(ModemStringCase{"CaretM", "ATZ^M", "ATZ\r", 0},
                      ModemStringCase{"CaretBracketIsEscape", "^[[A", "\x1b[A", 0},
                      ModemStringCase{"TrailingBlanksAndNuls", std::string("AT  \0\0  ", 8), "AT", 0},
                      ModemStringCase{"AllBlanks", std::string(40, ' '), "", 0},
                      ModemStringCase{"EscapeToCommandMode", "~~~+++~~~", "+++", 6},
                      ModemStringCase{"InnerBlanksKept", "ATDT 555 1212", "ATDT 555 1212", 0},
                      ModemStringCase{"CaretCaret", "^^A", std::string("\x1e" "A"), 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ModemString, NothingWithCtsLowOrWithoutPort) {
    CoreRig rig;
    rig.open();
    rig.peer->setLines(0);
    // The port must have seen CTS fall first, or the string could still go out.
    ASSERT_TRUE(eventually([&] { return !rig.port.clearToSend(); }));
    rig.loop.sendModemString("ATZ^M");
    EXPECT_EQ(rig.tx.count(), 0);
    rig.lines.setPortAddress(0);
    rig.loop.sendModemString("ATZ^M");
    EXPECT_EQ(rig.tx.count(), 0);
    EXPECT_EQ(rig.received(), "");
}

TEST(ModemString, LocalEchoFeedsTheTerminal) {
    CoreRig rig;
    rig.open();
    rig.modemLines(false);
    rig.terminalLive.set(true);
    rig.active.comm.localEcho = config::OptionOn;
    rig.loop.sendModemString("ATI^M");
    EXPECT_EQ(rig.row(0), "ATI");
    EXPECT_EQ(rig.terminal.state().cursorColumn, 0);  // the CR was fed too
}

// The modem drops CTS once the first byte of a string has arrived and
// raises it again after the sender has given up waiting: the string still
// arrives whole, once, with what the user typed meanwhile behind it.
struct StalledLineCase {
    const char* name;
    std::string field;
    std::string sent;
};

class StalledLineTest : public ::testing::TestWithParam<StalledLineCase> {};

TEST_P(StalledLineTest, StringArrivesWholeAndTypedTextAfterIt) {
    CoreRig rig(true);
    rig.active.comm.baudRate = 1;  // 300 bit/s: 33 ms a character
    rig.open();
    rig.modemLines(false);
    // sendModemString blocks while it sends, so the modem end needs a thread of its own to drop
    // CTS in the middle of the string.
    std::thread modem([&] {
        (void)rig.peer->waitForReceived(1, 5000ms);
        rig.peer->setLines(pc::cable::DceLine::Dsr);
    });
    rig.loop.sendModemString(GetParam().field);
    // Joined before CTS is raised below; otherwise the thread could lower it again afterwards.
    modem.join();
    EXPECT_LT(rig.received().size(), GetParam().sent.size()) << "the line never stalled";
    // Typed while CTS is still low, so these bytes have to queue behind the unsent rest of the
    // string.
    rig.test.keys("dir\r");
    rig.modemLines(false);
    const std::string expected = GetParam().sent + "dir\r";
    ASSERT_TRUE(eventually([&] {
        rig.loop.runPass();
        return rig.received().size() >= expected.size();
    }));
    EXPECT_EQ(rig.received(), expected);
}

// Even the shortest string, three bytes, takes about 100 ms at 300 bit/s, which leaves the modem
// thread time to stall it.
INSTANTIATE_TEST_SUITE_P(
    Strings, StalledLineTest,
    ::testing::Values(StalledLineCase{"Letters", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
                      StalledLineCase{"CursorKey", "^[[A", "\x1b[A"},
                      StalledLineCase{"PositionReport", "^[[24;80R", "\x1b[24;80R"},
                      StalledLineCase{"PausesLeftOutOnceStalled", "AB~CD", "ABCD"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ModemString, AStringWithoutRoomInTheQueueIsNotSentAtAll) {
    CoreRig rig;
    rig.open();
    rig.modemLines(false);
    rig.peer->setLines(pc::cable::DceLine::Dsr);  // CTS low: typed text waits
    ASSERT_TRUE(eventually([&] { return !rig.port.clearToSend(); }));
    // With 1278 bytes queued there is no room for the three of the cursor sequence, and not even
    // its first bytes may be added, since a partial escape sequence would reach the modem.
    for (int i = 0; i < 1278; ++i) {
        rig.tx.put('x');
    }
    // CTS has to be up for the send, because low CTS alone already keeps a string from going out.
    rig.modemLines(false);  // CTS up again, the queue still full
    rig.loop.sendModemString("^[[A");
    ASSERT_TRUE(rig.runUntil([&] { return rig.tx.count() == 0; }));
    ASSERT_TRUE(eventually([&] { return rig.received().size() >= 1278; }));
    EXPECT_EQ(rig.received(), std::string(1278, 'x'));
}

// The "^" that ends the first string sends nothing. If it were remembered, the "M" would arrive as
// CR; that is also three bytes, so the comparison tells them apart, not the wait.
TEST(ModemStringDecoder, CaretStateDoesNotCarryIntoTheNextString) {
    CoreRig rig;
    rig.open();
    rig.modemLines(false);
    rig.loop.sendModemString("AT^");
    rig.loop.sendModemString("M");
    ASSERT_TRUE(eventually([&] { return rig.received().size() >= 3; }));
    EXPECT_EQ(rig.received(), "ATM");
}

}  // namespace
}  // namespace core::test
