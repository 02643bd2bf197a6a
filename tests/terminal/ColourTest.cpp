// SGR sequences: the stored foreground, background and bold afterwards,
// and the attribute of the next written cell.
#include <gtest/gtest.h>

#include <string>

#include "TerminalRig.h"

namespace terminal::test {
namespace {

struct ColourCase {
    // Used as the test name by the generator below, so it has to be unique in the table and hold
    // only characters GoogleTest accepts in a name, such as letters and digits.
    const char* name;
    std::string input;
    // Fifteen minus the colour shown: red, colour 4, is stored as 11, and bold red as 3, which
    // shows as 12.
    uint8_t foreground;  // stored form
    // Stored as shown, not complemented: 44 gives 1, blue.
    uint8_t background;
    bool bold;
};

// Besides colours the rows fix how strict the parser is. Six parameters apply, a seventh discards
// the whole sequence, and so does an empty parameter, a third digit or a stray byte. An unknown
// value only drops itself: 29;31;38;48;99;42 still gives red on green.
const ColourCase ColourCases[] = {
    {"StartsLightGreyOnBlack", "", 8, 0, false},
    {"EmptyParameterListDoesNothing", "\x1b[31m\x1b[m", 11, 0, false},
    {"ZeroResets", "\x1b[1;31;44m\x1b[0m", 8, 0, false},
    {"BoldTwiceStaysBright", "\x1b[1m\x1b[1m", 0, 0, true},
    {"BoldThenBlueIsLightBlue", "\x1b[1;34m", 6, 0, true},
    {"BlueThenBoldIsLightBlue", "\x1b[34;1m", 6, 0, true},
    {"SixParametersApplyCompletely", "\x1b[0;1;33;44;5;7m", 1, 1, true},
    {"SevenParametersAreIgnored", "\x1b[32m\x1b[0;1;33;44;5;7;1m", 13, 0, false},
    {"ListStartsEmptyAfterIgnoredSequence", "\x1b[1;2;3;4;5;6;7m\x1b[32m", 13, 0, false},
    {"TrailingSeparatorIsIgnored", "\x1b[1;m", 8, 0, false},
    {"LeadingEmptyParameterIsIgnored", "\x1b[;1m", 8, 0, false},
    {"ThirdDigitIsIgnored", "\x1b[100m", 8, 0, false},
    {"OtherByteIsIgnored", "\x1b[3?1m", 8, 0, false},
    {"EveryAnsiForeground", "\x1b[30m", 15, 0, false},
    {"Red", "\x1b[31m", 11, 0, false},
    {"Green", "\x1b[32m", 13, 0, false},
    {"Yellow", "\x1b[33m", 9, 0, false},
    {"Magenta", "\x1b[35m", 10, 0, false},
    {"Cyan", "\x1b[36m", 12, 0, false},
    {"White", "\x1b[37m", 8, 0, false},
    {"BoldBlackIsDarkGrey", "\x1b[1;30m", 7, 0, true},
    {"BackgroundsFollowTheTable", "\x1b[41m", 8, 4, false},
    {"BackgroundCyan", "\x1b[46m", 8, 3, false},
    {"LastBackgroundWins", "\x1b[40;47m", 8, 7, false},
    {"BlinkAndUnknownValuesAreIgnored", "\x1b[5;2;29;38;39;48;99m", 8, 0, false},
    {"UnknownValuesAmongKnownAreSkipped", "\x1b[29;31;38;48;99;42m", 11, 2, false},
    {"LeadingZeroIsADigit", "\x1b[01;31m", 3, 0, true},
    {"ColonIsIgnored", "\x1b[32m\x1b[3:1m", 13, 0, false},
    {"ClearScreenKeepsColours", "\x1b[1;32;41m\x1b[2J", 5, 4, true},
    {"BackgroundSurvivesReset0Only", "\x1b[44m\x1b[33m", 9, 1, false},
};

class ColourTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTable, StateAndWrittenAttribute) {
    const ColourCase& c = GetParam();
    auto rig = std::make_unique<TerminalRig>();
    rig->feed(c.input);
    EXPECT_EQ(rig->state().foreground, c.foreground);
    EXPECT_EQ(rig->state().background, c.background);
    EXPECT_EQ(rig->state().bold, c.bold);
    // Taken after the input, because the X lands wherever the cursor stands by then.
    const int row = rig->state().cursorRow;
    const int column = rig->state().cursorColumn;
    rig->feed("X");
    EXPECT_EQ(rig->cell(row, column), (ScreenCell{'X', cellAttribute(c.background, c.foreground)}));
    // The cursor mark is not part of the buffer and drawing may still be pending, so both are
    // dealt with before the pixels are compared.
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    EXPECT_EQ(areaMismatch(*rig), "");
}

INSTANTIATE_TEST_SUITE_P(Sgr, ColourTable, ::testing::ValuesIn(ColourCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Yellow on blue shows as colour 14 glyph pixels on colour 1.
TEST(Colours, BoldYellowOnBlueIsDrawnInColours14And1) {
    auto rig = std::make_unique<TerminalRig>();
    // Yellow is stored as 9 and bold takes 8 off it, so 1 is stored and 15 - 1 = 14 shows.
    rig->feed("\x1b[1;33;44m\xdb ");
    rig->terminal.flushDrawing();
    EXPECT_EQ(pixel(rig->vga, 0, cellY(0) + 8), 14);  // full block glyph
    EXPECT_EQ(pixel(rig->vga, 8, cellY(0) + 8), 1);   // space
}

}  // namespace
}  // namespace terminal::test
