// The autostart matcher's decisions, byte by byte, for the Autostart
// Strings as the settings hold them (20 characters, caret notation) and the
// ZMODEM start CAN 'B' '0' '0'.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/AutostartMatcher.h"

namespace {

using transfer::AutostartAction;
using transfer::AutostartMatcher;

// Drives the matcher with received text and compares its decisions as a string of letters, one per
// byte. field blank-pads a setting to its fixed 20 characters; the text must not be longer,
// because the copy doesn't check. decisions carries on from whatever state the matcher is in, so
// calling it twice on one matcher acts as one continuous stream. The Match cases start from a
// fresh matcher, the Reset cases put a reset between two stretches of text, and the last tests
// look at the built strings and at what rebuilding does to a match under way.
std::vector<uint8_t> field(std::string_view text) {
    std::vector<uint8_t> bytes(20, ' ');
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

// One letter per byte: h handed back, s shown, 1 or 2 that protocol's
// download, z the ZMODEM download.
std::string decisions(AutostartMatcher& m, std::string_view received) {
    std::string out;
    for (char c : received) {
        const auto step = m.offer(static_cast<uint8_t>(c));
        // An action outside these four would add no letter, leaving the result too short to equal
        // the expected string.
        switch (step.action) {
            case AutostartAction::HandedBack:
                out += 'h';
                break;
            case AutostartAction::Shown:
                out += 's';
                break;
            case AutostartAction::ExternalDownload:
                // The selector is 1 or 2 for the string that matched, so it turns into the digit
                // '1' or '2'.
                out += static_cast<char>('0' + step.selector);
                break;
            case AutostartAction::ZmodemDownload:
                out += 'z';
                break;
        }
    }
    return out;
}

struct MatchCase {
    // Also serves as the googletest name of the case, so it must be unique in the suite and hold
    // only letters, digits or underscores.
    const char* name;
    std::string string1;
    std::string string2;
    std::string received;
    // Needs exactly one letter for each byte of received.
    std::string decided;
};

class Match : public testing::TestWithParam<MatchCase> {};

TEST_P(Match, DecidesEachByte) {
    const MatchCase& c = GetParam();
    AutostartMatcher m;
    m.buildMatchStrings(field(c.string1), field(c.string2));
    EXPECT_EQ(decisions(m, c.received), c.decided);
}

// "\x18" and "B00" are separate literals because a hex escape takes in every hex digit that
// follows, and B, 0 and 0 are all hex digits. With "abX" and "abcd" set, the c rules out the first
// string while the second goes on, so the d gives 2. A lone "R" is shown as a possible start but
// never completes, and a second R is handed back. "^XB00" spells the ZMODEM start itself, and the
// string wins with 1 instead of z. Twenty characters give 19 times s before the 1.
INSTANTIATE_TEST_SUITE_P(
    Strings, Match,
    testing::Values(MatchCase{"NothingSetHandsTextBack", "", "", "hello\r\n", "hhhhhhh"},
                    MatchCase{"ZmodemStartWithNothingSet", "", "",
                              "\x18"
                              "B00",
                              "sssz"},
                    MatchCase{"ZmodemStartAfterText", "", "",
                              "a\x18"
                              "B00",
                              "hsssz"},
                    MatchCase{"ZmodemStartBrokenOff", "", "",
                              "\x18"
                              "Bx",
                              "ssh"},
                    MatchCase{"CanAgainAfterABrokenStartBeginsANewMatch", "", "",
                              "\x18x\x18"
                              "B00",
                              "shsssz"},
                    MatchCase{"String1", "rz\r", "", "rz\r", "ss1"},
                    MatchCase{"String2", "", "go!", "xgo!", "hss2"},
                    MatchCase{"String1BrokenOffHandsTheByteBack", "rz\r", "", "rx", "sh"},
                    MatchCase{"OneCharacterNeverMatches", "R", "", "RR", "sh"},
                    MatchCase{"OneCharacterNeverMatchesAlone", "R", "", "R", "s"},
                    MatchCase{"CaretXTwiceMatchesTwoCans", "^X^X", "", "\x18\x18", "s1"},
                    MatchCase{"CaretAStartsOn01", "^Ab", "",
                              "\x01"
                              "b",
                              "s1"},
                    MatchCase{"CaretMInTheString", "rz^M", "", "rz\r", "ss1"},
                    MatchCase{"CaretLastIsDropped", "ab                 ^", "", "ab", "s1"},
                    MatchCase{"ControlBytesAreShownDuringAMatch",
                              "a\r\n\x08\x1b"
                              "b",
                              "",
                              "a\r\n\x08\x1b"
                              "b",
                              "sssss1"},
                    MatchCase{"LongerStringWinsAfterShorterBreaks", "abX", "abcd", "abcd", "sss2"},
                    MatchCase{"StringFirstBeatsZmodem", "^XB00", "",
                              "\x18"
                              "B00",
                              "sss1"},
                    MatchCase{"TwentyCharacters", "abcdefghijklmnopqrst", "",
                              "abcdefghijklmnopqrst", "sssssssssssssssssss1"}),
    [](const testing::TestParamInfo<MatchCase>& p) { return std::string(p.param.name); });

// A transfer between two parts of the received text resets the matcher: a
// start the text before it began is not completed by the text after it.
struct ResetCase {
    // Names the generated test, under the same rules as in MatchCase.
    const char* name;
    std::string string1;
    std::string before;   // received before the transfer
    std::string after;    // received after it
    std::string decided;  // the decisions on the bytes after
};

class Reset : public testing::TestWithParam<ResetCase> {};

TEST_P(Reset, EndsTheMatchTheBytesBeforeBegan) {
    const ResetCase& c = GetParam();
    AutostartMatcher m;
    // The second string stays blank, so 1 and z are the only downloads these cases can reach.
    m.buildMatchStrings(field(c.string1), field(""));
    (void)decisions(m, c.before);
    // Drops the match in progress but keeps the built strings: "rz\r" still gives ss1 afterwards
    // without a rebuild.
    m.reset();
    EXPECT_FALSE(m.matching());
    EXPECT_EQ(decisions(m, c.after), c.decided);
}

// In the first case CAN, B and 0 have arrived before the reset. If that progress survived, the 0
// of "0 files" would complete the start and give z; instead all seven bytes are handed back. In
// the same way a CR alone after "rz" gives h, not 1. The cases that send the whole start again
// show that the reset doesn't stop later matches.
INSTANTIATE_TEST_SUITE_P(
    Transfer, Reset,
    testing::Values(ResetCase{"ZmodemStartCutOffIsNotCompletedByAZero", "",
                              "\x18"
                              "B0",
                              "0 files", "hhhhhhh"},
                    ResetCase{"ZmodemStartAfterwardsStillOpensTheDownload", "",
                              "\x18"
                              "B0",
                              "\x18"
                              "B00",
                              "sssz"},
                    ResetCase{"StringCutOffIsNotCompletedByItsLastByte", "rz\r", "rz", "\r", "h"},
                    ResetCase{"StringAfterwardsStillMatches", "rz\r", "r", "rz\r", "ss1"},
                    ResetCase{"NothingInProgress", "", "ab",
                              "\x18"
                              "B00",
                              "sssz"}),
    [](const testing::TestParamInfo<ResetCase>& p) { return std::string(p.param.name); });

TEST(BuildMatchStrings, CaretsResolvedAndTailBlank) {
    AutostartMatcher m;
    // Each caret pair shrinks to one control byte and the padding is cut: "^X^X" with 16 blanks
    // becomes two bytes, "rz^M" becomes three.
    m.buildMatchStrings(field("^X^X"), field("rz^M"));
    EXPECT_EQ(std::vector<uint8_t>(m.matchString(0).begin(), m.matchString(0).end()),
              (std::vector<uint8_t>{0x18, 0x18}));
    EXPECT_EQ(std::vector<uint8_t>(m.matchString(1).begin(), m.matchString(1).end()),
              (std::vector<uint8_t>{'r', 'z', 0x0D}));
    EXPECT_TRUE(m.anyStringSet());
    // Building again replaces both strings, so blank fields switch string matching off.
    m.buildMatchStrings(field(""), field(""));
    EXPECT_FALSE(m.anyStringSet());
}

TEST(BuildMatchStrings, RebuildingEndsAMatchInProgress) {
    AutostartMatcher m;
    m.buildMatchStrings(field(""), field(""));
    // CAN opens a possible ZMODEM start even with both strings blank, which puts a match in
    // progress for the rebuild to end.
    EXPECT_EQ(decisions(m, "\x18"), "s");
    EXPECT_TRUE(m.matching());
    m.buildMatchStrings(field("ab"), field(""));
    EXPECT_FALSE(m.matching());
    // The a is taken as the first byte of the new string and not as a break in the old CAN match,
    // so the b completes string 1.
    EXPECT_EQ(decisions(m, "ab"), "s1");
}

}  // namespace
