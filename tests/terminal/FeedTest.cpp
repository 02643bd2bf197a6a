// Byte sequences through feed: cursor, buffer and drawn pixels afterwards,
// each sequence also cut at every point with the main loop's blink running
// between the two pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "TerminalRig.h"

namespace terminal::test {
namespace {

using Check = std::function<void(const TerminalRig&)>;

// One input and the state expected once it has all been fed. row and column count from 0, while
// the positions inside escape sequences count from 1. input is a std::string because a case may
// hold a NUL byte, which a plain C string would end at.
struct FeedCase {
    const char* name;
    std::string input;
    int row;
    int column;
    // Optional. A case without a check leaves an empty std::function, and calling one throws, so
    // WholeInput tests it first.
    Check check = {};
};

// The background sits in the bits from 0x10 up: after ESC[44m a written cell has 0x18, and after
// ESC[42m it has 0x28. Cells blanked by an erase or a scroll carry the background alone, such as
// 0x10 or 0x40, without the 0x08.
constexpr uint8_t Grey = 0x08;  // attribute of a cell written in the default colours

std::string repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

// The ScreenCell stands in extra parentheses because the comma inside its braces would otherwise
// split the macro's arguments.
void expectCell(const TerminalRig& rig, int row, int column, uint8_t character, uint8_t attribute) {
    EXPECT_EQ(rig.cell(row, column), (ScreenCell{character, attribute}))
        << "cell (" << row << "," << column << ")";
}

// ASSERT_EQ leaves this function at the first wrong cell, so a screen that was not cleared gives
// one failure and not one for each cell. The calling check still goes on to its next line.
void expectBlankScreen(const TerminalRig& rig, uint8_t background) {
    for (ScreenCell c : rig.terminal.screen().cells()) ASSERT_EQ(c, blankCell(background));
}

// Row 23 and column 79 are the last ones on the screen. Both tests below run each entry, so an
// input must end with no sequence open, and its result must not depend on where the bytes are cut.
const FeedCase ControlCases[] = {
    {"CarriageReturnGoesToColumn0", "abc\r", 0, 0,
     [](const TerminalRig& r) { expectCell(r, 0, 2, 'c', Grey); }},
    {"LineFeedKeepsColumn", "ab\n", 1, 2},
    {"BackspaceAtColumn0ChangesNothing", "\b", 0, 0,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 0, 0); }},
    {"BackspaceNeverLeavesTheRow", "\n\b", 1, 0},
    {"BackspaceAtColumn5LeavesASpace", "abcde\b", 0, 4,
     [](const TerminalRig& r) {
         // Backspace moves left and then overwrites the cell it lands on: after "abcde" the cursor
         // is at column 5, goes to 4 and turns the 'e' into a space.
         expectCell(r, 0, 4, ' ', Grey);
         expectCell(r, 0, 3, 'd', Grey);
     }},
    {"BackspaceSpaceTakesCurrentColours", "ab\x1b[44m\b", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 1, ' ', 0x18); }},
    {"TabFromColumn75StopsAt79", "\x1b[1;76H\t", 0, 79},
    {"TabAtColumn79StaysAt79", "\x1b[1;80H\t", 0, 79},
    {"TabKeepsThePassedCells", "abcdefghij\r\t", 0, 8,
     [](const TerminalRig& r) { expectCell(r, 0, 3, 'd', Grey); }},
    {"NulPrintsAnEmptyGlyphInCurrentColours", std::string("\x1b[42m") + '\0', 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 0, 0x28); }},
    {"BellBeepsAndStoresNothing", "\a", 0, 0,
     [](const TerminalRig& r) {
         // The size is asserted first because indexing an empty vector is undefined; the ASSERT
         // leaves the check before that can happen.
         ASSERT_EQ(r.hooks.beeps.size(), 1u);
         EXPECT_EQ(r.hooks.beeps[0].tone, 1320);
         EXPECT_EQ(r.hooks.beeps[0].duration, 20);
         expectCell(r, 0, 0, 0, 0);
     }},
    {"FormFeedClearsAndStoresTheScreen", "abc\f", 0, 0,
     [](const TerminalRig& r) {
         // The screen must be stored before it is cleared: the stored copy still holds the 'a'
         // while the live cells are blank.
         ASSERT_EQ(r.hooks.storedScreens.size(), 1u);
         EXPECT_EQ(r.hooks.storedScreens[0].at(0, 0).character, 'a');
         expectBlankScreen(r, 0);
     }},
    {"FormFeedOnAnEmptyScreenStillStores24Lines", "\f", 0, 0,
     [](const TerminalRig& r) { EXPECT_EQ(r.hooks.storedScreens.size(), 1u); }},
    {"EightyCharactersOnRow23ScrollAtOnce", "top\x1b[24;1H" + repeat('x', 80), 23, 0,
     [](const TerminalRig& r) {
         // The wrap happens with the 80th character, not with the one after it. The full row has
         // therefore already moved up to 22, row 23 is empty, and the old row 0, "top", has gone
         // to the stored lines.
         EXPECT_EQ(r.rowText(22), repeat('x', 80));
         EXPECT_EQ(r.rowText(23), repeat('\0', 80));
         ASSERT_EQ(r.hooks.storedLines.size(), 1u);
         EXPECT_EQ(r.hooks.storedLines[0][0].character, 't');
     }},
    {"EightyCharactersOnRow0WrapWithoutScroll", repeat('y', 80), 1, 0,
     [](const TerminalRig& r) { EXPECT_TRUE(r.hooks.storedLines.empty()); }},
    {"ScrolledInRowTakesTheBackground", "\x1b[44m\x1b[24;1H\n", 23, 0,
     [](const TerminalRig& r) { expectCell(r, 23, 5, 0, 0x10); }},
    {"LineFeedsScrollTheWholeScreen", "first\r\nsecond" + repeat('\n', 23) + "\rlast", 23, 4,
     [](const TerminalRig& r) {
         // "second" stands on row 1, so 22 of the 23 line feeds bring the cursor to row 23 and
         // only the last one scrolls. That stores "first", whose fifth character is the 't', and
         // moves "second" to row 0.
         ASSERT_EQ(r.hooks.storedLines.size(), 1u);
         EXPECT_EQ(r.hooks.storedLines[0][4].character, 't');
         EXPECT_EQ(r.rowText(0).substr(0, 6), "second");
         EXPECT_EQ(r.rowText(23).substr(0, 4), "last");
     }},
    {"DeleteAndHighBytesShowTheirGlyphs", "\x7f\xb0\xdb\xff", 0, 4,
     [](const TerminalRig& r) { expectCell(r, 0, 2, 0xDB, Grey); }},
    {"OtherControlCodesShowTheirGlyphs", "\x01\x11\x13\x18\x1a", 0, 5,
     [](const TerminalRig& r) { expectCell(r, 0, 3, 0x18, Grey); }},
};

// Movement and position fields take at most two digits: 99 is limited at the screen edge, but 100
// makes the whole sequence ignored. A sequence is given up after 20 bytes, counting ESC and '[':
// in TwentyBytesWithoutFinalClose the last ';' is the 20th, so the Q is printed as text. The
// colour case with six fields has 16 bytes and still fits.
const FeedCase EscapeCases[] = {
    {"UpWithThreeDigitsIsIgnored", "\x1b[6;1H\x1b[100A", 5, 0},
    {"Up99FromRow5GoesToRow0", "\x1b[6;1H\x1b[99A", 0, 0},
    {"UpZeroIsIgnored", "\x1b[6;1H\x1b[0A", 5, 0},
    {"UpWithSeparatorIsIgnored", "\x1b[6;1H\x1b[;A", 5, 0},
    {"UpWithoutParameterMovesOneRow", "\x1b[6;1H\x1b[A", 4, 0},
    {"DownStopsAtRow23", "\x1b[99B", 23, 0},
    {"RightStopsAtColumn79", "\x1b[99C", 0, 79},
    {"LeftByThree", "\x1b[1;10H\x1b[3D", 0, 6},
    {"LeftStopsAtColumn0", "\x1b[1;10H\x1b[99D", 0, 0},
    {"MovementWithNonDigitIsIgnored", "\x1b[1;10H\x1b[?D", 0, 9},
    {"HomeWithoutParameters", "abc\x1b[H", 0, 0},
    {"RowOnly", "\x1b[5H", 4, 0},
    {"ColumnOnly", "\x1b[;5H", 0, 4},
    {"EmptyColumnField", "\x1b[5;H", 4, 0},
    {"PositionIsLimitedToTheScreen", "\x1b[30;99H", 23, 79},
    {"ThreeDigitRowIsIgnored", "\x1b[3;3H\x1b[123;1H", 2, 2},
    {"ThirdFieldIsIgnored", "\x1b[3;3H\x1b[1;2;3H", 2, 2},
    {"ZeroMeansFirst", "\x1b[3;3H\x1b[0;0H", 0, 0},
    {"LowercaseFPositionsToo", "\x1b[2;3f", 1, 2},
    {"ClearScreenClearsAndHomes", "abc\x1b[2J", 0, 0,
     [](const TerminalRig& r) {
         expectBlankScreen(r, 0);
         EXPECT_EQ(r.hooks.storedScreens.size(), 1u);
     }},
    {"EraseDisplayWithoutParameterDoesNothing", "abc\x1b[J", 0, 3,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'a', Grey); }},
    {"EraseDisplay0DoesNothing", "abc\x1b[0J", 0, 3,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'a', Grey); }},
    {"EraseDisplay1DoesNothing", "abc\x1b[1J", 0, 3,
     [](const TerminalRig& r) { EXPECT_TRUE(r.hooks.storedScreens.empty()); }},
    {"EraseToEndOfLine", "abcdef\x1b[1;3H\x1b[K", 0, 2,
     [](const TerminalRig& r) {
         // The erase starts at the cursor's own cell, column 2 here, and leaves the cell to its
         // left and the cursor position alone.
         expectCell(r, 0, 1, 'b', Grey);
         expectCell(r, 0, 2, 0, 0);
         expectCell(r, 0, 5, 0, 0);
     }},
    {"EraseLineInBackgroundColour", "abcdef\x1b[1;3H\x1b[41m\x1b[K", 0, 2,
     [](const TerminalRig& r) { expectCell(r, 0, 79, 0, 0x40); }},
    {"EraseLine0DoesNothing", "abcdef\x1b[1;3H\x1b[0K", 0, 2,
     [](const TerminalRig& r) { expectCell(r, 0, 2, 'c', Grey); }},
    {"EraseLine2DoesNothing", "abcdef\x1b[1;3H\x1b[2K", 0, 2,
     [](const TerminalRig& r) { expectCell(r, 0, 2, 'c', Grey); }},
    {"SaveAndRestore", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u", 2, 3},
    {"RestoreBeforeAnySaveGoesHome", "\x1b[5;5H\x1b[u", 0, 0},
    {"SaveWithParameterIsIgnored", "\x1b[3;4H\x1b[s\x1b[9;9H\x1b[1s\x1b[u", 2, 3},
    {"RestoreWithParameterIsIgnored", "\x1b[3;4H\x1b[s\x1b[9;9H\x1b[1u", 8, 8},
    {"SecondEscapeShowsOneGlyphThenClears", "\x1b\x1b[2J", 0, 0,
     [](const TerminalRig& r) {
         // The second ESC puts one 0x1B glyph on the screen and leaves a sequence open, so "[2J"
         // still clears. The glyph can only be seen in the stored screen, because the live one is
         // blank by then.
         ASSERT_EQ(r.hooks.storedScreens.size(), 1u);
         EXPECT_EQ(r.hooks.storedScreens[0].at(0, 0), (ScreenCell{0x1B, Grey}));
         EXPECT_EQ(r.hooks.storedScreens[0].at(0, 1).character, 0);
     }},
    {"SecondEscapeThenBadByte", "\x1b\x1bxA", 0, 2,
     [](const TerminalRig& r) {
         // The 'x' closes the sequence and is dropped, so the 'A' lands directly after the ESC
         // glyph.
         expectCell(r, 0, 0, 0x1B, Grey);
         expectCell(r, 0, 1, 'A', Grey);
     }},
    {"BackspaceInsideASequenceRemovesTheDigit", "abc\x1b[1\b2J", 0, 0,
     [](const TerminalRig& r) { expectBlankScreen(r, 0); }},
    {"BackspaceRemovingTheEscapeClosesTheSequence", "\x1b\bX", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'X', Grey); }},
    {"TwoBackspacesCloseAnIntroducedSequence", "\x1b[\b\bX", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'X', Grey); }},
    {"EscapeThenOtherByteDropsIt", "\x1bxA", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'A', Grey); }},
    {"EscapeCarriageReturnEndsAndReturns", "abc\x1b\r", 0, 0,
     [](const TerminalRig& r) { expectCell(r, 0, 2, 'c', Grey); }},
    {"LineFeedInsideABodyEndsAndFeedsALine", "ab\x1b[1\n", 1, 2},
    {"PrivateModeIsSwallowed", "\x1b[?7hA", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'A', Grey); }},
    {"UnknownFinalLetterIsSwallowed", "\x1b[5ZA", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'A', Grey); }},
    {"TwentyBytesWithoutFinalClose", "\x1b[1;2;3;4;5;6;7;8;9;Q", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'Q', Grey); }},
    {"SixTwoDigitColoursFitOneSequence", "\x1b[0;1;33;44;5;7mA", 0, 1,
     [](const TerminalRig& r) { expectCell(r, 0, 0, 'A', 0x11); }},
    {"ControlBytesInsideABodyAreStoredNotShown", "\x1b[1\a\t2;5H", 0, 0,
     [](const TerminalRig& r) { EXPECT_TRUE(r.hooks.beeps.empty()); }},
    {"EscapeInsideABodyIsStored", "\x1b[1\x1b;5H", 0, 0},
    {"HostBadgeRequest", "\x1b[25s", 0, 0,
     [](const TerminalRig& r) { EXPECT_TRUE(r.terminal.badgeShown()); }},
    {"OtherSaveParameterShowsNoBadge", "\x1b[2s\x1b[26s", 0, 0,
     [](const TerminalRig& r) { EXPECT_FALSE(r.terminal.badgeShown()); }},
};

class FeedTable : public ::testing::TestWithParam<FeedCase> {};

// Feeds the input in one call and ends by taking the cursor mark down and finishing the drawing.
// SplitAtEveryPoint ends each run with the same two calls; without them the planes could differ by
// the mark alone.
void runWhole(TerminalRig& rig, const FeedCase& c) {
    rig.feed(c.input);
    rig.terminal.hideCursor();
    rig.terminal.flushDrawing();
}

TEST_P(FeedTable, WholeInput) {
    const FeedCase& c = GetParam();
    auto rig = std::make_unique<TerminalRig>();
    runWhole(*rig, c);
    EXPECT_EQ(rig->state().cursorRow, c.row);
    EXPECT_EQ(rig->state().cursorColumn, c.column);
    // A sequence left open would swallow the next text to arrive, so the cases with broken or
    // over-long sequences must have closed them as well.
    EXPECT_FALSE(rig->terminal.escapeOpen());
    if (c.check)
        c.check(*rig);
    // The log also holds bytes that never reach the screen, such as those of ignored sequences.
    EXPECT_EQ(rig->hooks.logged, bytes(c.input)) << "every byte is logged once, in order";
    EXPECT_EQ(areaMismatch(*rig), "");
}

// Between the two pieces the main loop blinks the cursor, with time
// passing, without hiding the mark itself before the next byte.
TEST_P(FeedTable, SplitAtEveryPoint) {
    const FeedCase& c = GetParam();
    auto whole = std::make_unique<TerminalRig>();
    // The reference for all cuts. Its own result is not checked here; WholeInput does that for the
    // same case.
    runWhole(*whole, c);
    // Cuts at 0 and at the full length are included, so the blink also runs before the first byte
    // and after the last. An input of n bytes gives n + 1 runs, each on a fresh rig.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
        auto rig = std::make_unique<TerminalRig>();
        rig->feed(std::string_view(c.input).substr(0, cut));
        // The step right after the restart shows the mark. 250 ms are about 4.5 ticks of 18.2 a
        // second, still within the shown ticks 0 to 6, so the second step leaves the mark up and
        // the next piece meets it on the screen.
        rig->terminal.restartBlink();
        rig->terminal.blinkStep();
        rig->clock.advance(std::chrono::milliseconds(250));
        rig->terminal.blinkStep();
        rig->feed(std::string_view(c.input).substr(cut));
        rig->terminal.hideCursor();
        rig->terminal.flushDrawing();
        ASSERT_EQ(rig->state().cursorRow, whole->state().cursorRow) << "cut at " << cut;
        ASSERT_EQ(rig->state().cursorColumn, whole->state().cursorColumn) << "cut at " << cut;
        ASSERT_TRUE(
            std::ranges::equal(rig->terminal.screen().cells(), whole->terminal.screen().cells()))
            << "cut at " << cut;
        // The cells know nothing of the cursor mark. A trace of it left in the picture, or a glyph
        // drawn wrongly, shows up only in the planes.
        for (int p = 0; p < 4; ++p) {
            ASSERT_EQ(rig->vga.planeCopy(p), whole->vga.planeCopy(p))
                << "plane " << p << ", cut at " << cut;
        }
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within its suite, so a new case needs a name of that form.
std::string caseName(const ::testing::TestParamInfo<FeedCase>& info) {
    return info.param.name;
}

// These lines must stay below the two tables: objects in one source file are initialised from top
// to bottom, and ValuesIn copies the cases here.
INSTANTIATE_TEST_SUITE_P(Control, FeedTable, ::testing::ValuesIn(ControlCases), caseName);
INSTANTIATE_TEST_SUITE_P(Escape, FeedTable, ::testing::ValuesIn(EscapeCases), caseName);

}  // namespace
}  // namespace terminal::test
