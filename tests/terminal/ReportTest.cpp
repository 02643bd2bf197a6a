// The cursor-position report and the order in which feed consults the
// autostart matcher.
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"

namespace terminal::test {
namespace {

struct ReportCase {
    const char* name;
    std::string input;
    uint16_t queued;
    std::vector<std::string> reports;
};

const ReportCase ReportCases[] = {
    {"AtRow12Column40", "\x1b[12;40H\x1b[6n", 0, {"\x1b[12;40R"}},
    {"AtHomeAfterAnother", "\x1b[12;40H\x1b[6n\x1b[H\x1b[6n", 0, {"\x1b[12;40R", "\x1b[1;1R"}},
    {"LongestReportIsEightBytes", "\x1b[24;80H\x1b[6n", 0, {"\x1b[24;80R"}},
    {"At1200QueuedBytesStillSent", "\x1b[6n", 1200, {"\x1b[1;1R"}},
    {"Over1200QueuedBytesRefused", "\x1b[6n", 1201, {}},
    {"OtherStatusRequestIgnored", "\x1b[5n\x1b[n\x1b[06n", 0, {}},
};

class ReportTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTable, SentBytes) {
    const ReportCase& c = GetParam();
    auto rig = std::make_unique<TerminalRig>();
    rig->hooks.txCount = c.queued;
    rig->feed(c.input);
    EXPECT_EQ(rig->hooks.reports, c.reports);
}

INSTANTIATE_TEST_SUITE_P(Dsr, ReportTable, ::testing::ValuesIn(ReportCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Report, TerminalLiveIsClearedWhileSendingAndRestoredAfter) {
    for (const bool liveBefore : {true, false}) {
        auto rig = std::make_unique<TerminalRig>();
        rig->hooks.live = liveBefore;
        rig->feed("\x1b[6n");
        ASSERT_EQ(rig->hooks.liveWhileSending, std::vector<bool>{false});
        EXPECT_EQ(rig->hooks.live, liveBefore);
    }
}

// With local echo the sender feeds the report back into the terminal while
// the request is being carried out: it must be swallowed as a sequence.
TEST(Report, EchoedReportIsSwallowed) {
    auto rig = std::make_unique<TerminalRig>();
    Terminal& terminal = rig->terminal;
    rig->hooks.echo = [&terminal](std::span<const uint8_t> sent) { terminal.feed(sent); };
    rig->feed("ab\x1b[6nc");
    EXPECT_EQ(rig->hooks.reports, std::vector<std::string>{"\x1b[1;3R"});
    EXPECT_EQ(rig->rowText(0).substr(0, 4), std::string("abc\0", 4));
    EXPECT_EQ(rig->state().cursorColumn, 3);
    EXPECT_FALSE(terminal.escapeOpen());
}

TEST(Autostart, NeverOfferedCrLfBsFfEscOrSequenceBytes) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("a\r\n\b\f\x1b[1;1Hb\a\t");
    EXPECT_EQ(rig->hooks.offered, bytes("ab\a\t"));
}

// A matcher that takes BEL and TAB as first bytes: they then neither beep
// nor tab, because the matcher is asked before they are handled.
TEST(Autostart, ConsumedFirstByteIsNotHandledAgain) {
    auto rig = std::make_unique<TerminalRig>();
    rig->hooks.autostart = [](uint8_t b) {
        return (b == '\a' || b == '\t') ? AutostartAnswer::Consumed : AutostartAnswer::HandedBack;
    };
    rig->feed("\a\tx");
    EXPECT_TRUE(rig->hooks.beeps.empty());
    EXPECT_EQ(rig->state().cursorColumn, 1);
    EXPECT_EQ(rig->cell(0, 0).character, 'x');
}

// While a match is in progress every byte goes to the matcher first, CR
// included; a byte handed back is handled normally and offered once more.
TEST(Autostart, MatchInProgressSeesEveryByteFirst) {
    auto rig = std::make_unique<TerminalRig>();
    rig->hooks.matching = true;
    rig->hooks.autostart = [](uint8_t b) {
        return b == 'k' ? AutostartAnswer::Consumed : AutostartAnswer::HandedBack;
    };
    rig->feed("k\rz");
    EXPECT_EQ(rig->hooks.offered, bytes("k\rzz"));
    EXPECT_EQ(rig->cell(0, 0).character, 'z');
    EXPECT_EQ(rig->state().cursorColumn, 1);
}

TEST(Autostart, EscapeSequenceBytesSkipTheMatcher) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("\x1b[");
    rig->hooks.matching = true;
    rig->feed("5C");
    EXPECT_TRUE(rig->hooks.offered.empty());
    EXPECT_EQ(rig->state().cursorColumn, 5);
}

}  // namespace
}  // namespace terminal::test
