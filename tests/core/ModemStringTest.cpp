// sendModemString: "^" control characters, "~" pauses, local echo, and
// nothing sent without a port or without CTS.

#include <gtest/gtest.h>

#include "serial/ModemString.h"
#include "tests/core/CoreRig.h"

namespace core::test {
namespace {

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
    EXPECT_GE(test.clock().elapsed() - before, std::chrono::milliseconds(700) * c.pauses);
    EXPECT_LT(test.clock().elapsed() - before, std::chrono::milliseconds(700) * c.pauses + 1s);
}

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
    ASSERT_TRUE(CoreRig::eventually([&] { return !rig.port.clearToSend(); }));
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

TEST(ModemString, CtsHeldLowMidStringEndsTheStringInsteadOfHanging) {
    CoreRig rig(true);
    rig.active.comm.baudRate = 1;  // 300 bit/s: 33 ms a character
    rig.open();
    rig.modemLines(false);
    std::thread modem([&] {
        (void)rig.peer->waitForReceived(1, 5000ms);
        rig.peer->setLines(pc::cable::DceLine::Dsr);
    });
    rig.loop.sendModemString("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    modem.join();
    EXPECT_EQ(rig.tx.count(), 0);
    EXPECT_LT(rig.received().size(), 26U);
    EXPECT_EQ(rig.received().substr(0, 1), "A");
}

TEST(ModemStringDecoder, CaretStateDoesNotCarryIntoTheNextString) {
    CoreRig rig;
    rig.open();
    rig.modemLines(false);
    rig.loop.sendModemString("AT^");
    rig.loop.sendModemString("M");
    ASSERT_TRUE(CoreRig::eventually([&] { return rig.received().size() >= 3; }));
    EXPECT_EQ(rig.received(), "ATM");
}

}  // namespace
}  // namespace core::test
