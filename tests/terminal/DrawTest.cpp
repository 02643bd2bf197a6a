// What the terminal draws: cell colours, erase and scroll pixels, the
// repaint after a window, and the blinking cursor mark.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "TerminalRig.h"
#include "ui/Font.h"

namespace terminal::test {
namespace {

// Advances the virtual clock until the BIOS tick count has moved by n.
void advanceTicks(TerminalRig& rig, uint32_t n) {
    // The tick count starts again from 0 at TicksPerDay, so the target wraps with it and the loop
    // waits for equality, not for a larger value. A tick lasts about 55 ms, so 1 ms steps cannot
    // jump over it.
    const uint32_t target = (rig.clock.biosTicks() + n) % pc::TicksPerDay;
    while (rig.clock.biosTicks() != target) rig.clock.advance(std::chrono::milliseconds(1));
}

// Pixel colours of a cell's set and clear glyph pixels.
struct CellColours {
    uint8_t glyph, background;
};
// Uses the font's own glyph as a mask, bit 7 being the leftmost pixel. Each field keeps the last
// pixel seen of its kind; 255, which is no screen colour, stays if the glyph has none.
CellColours coloursOf(const pc::Vga& vga, int row, int column, uint8_t character) {
    const auto g = ui::glyph(ui::ownFont(), character);
    CellColours found{255, 255};
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t c = pixel(vga, column * 8 + x, cellY(row) + y);
            ((g[static_cast<size_t>(y)] >> (7 - x)) & 1 ? found.glyph : found.background) = c;
        }
    }
    return found;
}

// Plays the part of a window drawn over the terminal. The planes get 0x5A to 0x5D, so each group
// of eight pixels runs through colours 0, 15, 0, 15, 15, 12, 3, 10 and cannot pass for an evenly
// coloured cell.
void scribbleOverArea(pc::Vga& vga) {
    for (int p = 0; p < 4; ++p) {
        vga.fillPlane(p, static_cast<size_t>(AreaTop) * 80, AreaHeight * 80, static_cast<uint8_t>(0x5A + p));
    }
}

TEST(Draw, CellShowsTheComplementedForegroundOnItsBackground) {
    struct {
        uint8_t background, foreground, shownGlyph;
    } const cases[] = {{1, 8, 7}, {1, 1, 14}, {0, 15, 0}, {7, 0, 15}, {4, 11, 4}};
    for (const auto& c : cases) {
        auto rig = std::make_unique<TerminalRig>();
        // Set directly in the state, so the result does not hang on the SGR parser. Stored 8 must
        // show as 15 - 8 = 7; with 11 on background 4 both come out as 4.
        rig->terminal.state().background = c.background;
        rig->terminal.state().foreground = c.foreground;
        rig->feed("A");
        rig->terminal.flushDrawing();
        const CellColours got = coloursOf(rig->vga, 0, 0, 'A');
        EXPECT_EQ(got.glyph, c.shownGlyph) << "attribute " << int(c.background * 16 + c.foreground);
        EXPECT_EQ(got.background, c.background);
    }
}

TEST(Draw, EraseOnBottomRowColoursTheWholeTextRowIncludingTheCursorLine) {
    auto rig = std::make_unique<TerminalRig>();
    // Seventy-nine blocks stop one short of the right edge, so the row stays put, and the cursor
    // then returns to column 0 to make the erase cover the full width.
    rig->feed("\x1b[24;1H" + std::string(79, '\xdb') + "\x1b[24;1H");
    ASSERT_TRUE(rig->terminal.cursorShown());
    rig->feed("\x1b[41m\x1b[K");
    for (int y = cellY(23); y < cellY(23) + CellHeight; ++y) {
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel(rig->vga, x, y), 4) << x << "," << y;
    }
}

TEST(Draw, RepaintAfterClearDrawsOnlyBackground0) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("\x1b[1;33;44mhello\x1b[0m\x1b[2J");
    scribbleOverArea(rig->vga);
    rig->terminal.repaintTerminal();
    for (int y = AreaTop; y <= AreaBottom; ++y) {
        // Steps of 7 are enough: 7 and 8 share no factor, so the samples hit each of the eight bit
        // positions in a byte.
        for (int x = 0; x < 640; x += 7) ASSERT_EQ(pixel(rig->vga, x, y), 0);
    }
}

TEST(Draw, RepaintRestoresWhatAWindowCovered) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("\x1b[1;33;44mKavro\x1b[0m plain\r\n\x1b[42m\x1b[K\x1b[31mred on green\x1b[12;30HX");
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    ASSERT_EQ(areaMismatch(*rig), "");
    scribbleOverArea(rig->vga);
    rig->terminal.repaintTerminal();
    EXPECT_EQ(areaMismatch(*rig), "");
}

TEST(Draw, ScrollMovesPixelsUpOneTextRow) {
    auto rig = std::make_unique<TerminalRig>();
    // Rows next to each other differ in both colours, so a scroll by one row too few or too many
    // shows up, and the offset of 3 keeps text and background apart. The last row gets no line
    // end, which would scroll too early.
    for (int row = 0; row < 24; ++row) {
        rig->feed("\x1b[" + std::to_string(30 + row % 8) + ";" +
                  std::to_string(40 + (row + 3) % 8) + "m");
        rig->feed("row " + std::to_string(row) + (row < 23 ? "\r\n" : ""));
    }
    // This line end scrolls once, and the row that comes in at the bottom takes the current
    // background, 45, colour 5.
    rig->feed("\x1b[45m\r\n");
    EXPECT_EQ(rig->rowText(0).substr(0, 5), "row 1");
    EXPECT_EQ(areaMismatch(*rig), "");
    EXPECT_EQ(pixel(rig->vga, 100, cellY(23) + 3), 5);
}

TEST(Draw, NothingOutsideTheAreaIsTouchedByOrdinaryOutput) {
    auto rig = std::make_unique<TerminalRig>();
    for (int p = 0; p < 4; ++p) rig->vga.fillPlane(p, 0, pc::PlaneBytes, 0xA5);
    rig->feed("\x1b[2J\x1b[44mtext\r\n\x1b[24;70H" + std::string(200, 'z') +
              "\x1b[K\x1b[24;80H\x1b[6n");
    rig->terminal.blinkStep();
    for (int p = 0; p < 4; ++p) {
        for (size_t i = 0; i < pc::PlaneBytes; ++i) {
            const bool inArea = i >= size_t{AreaTop} * 80 && i < size_t{AreaBottom + 1} * 80;
            if (!inArea) {
                ASSERT_EQ(rig->vga.plane(p)[i], 0xA5) << "plane " << p << " offset " << i;
            }
        }
    }
}

// The pixels of one cell against what the buffer holds for it.
bool cellShowsBuffer(const TerminalRig& rig, int row, int column) {
    const ScreenCell cell = rig.cell(row, column);
    for (int y = 0; y < CellHeight; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (pixel(rig.vga, column * 8 + x, cellY(row) + y) != expectedCellPixel(cell, x, y))
                return false;
        }
    }
    return true;
}

// Output drawn while a window covers the area (local echo under a dialog)
// replaces whole cells; the repaint afterwards brings back the rest.
TEST(Draw, OutputWhileAWindowCoversTheAreaDrawsWholeCells) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("abc def");
    // As before any window: what output left pending is drawn first.
    rig->terminal.flushDrawing();
    scribbleOverArea(rig->vga);
    rig->hooks.live = false;
    // The blank lands on the c: it has to paint its whole cell, or the window would show through.
    rig->feed("\x1b[1;1Hxy ");
    rig->hooks.live = true;
    rig->feed("d\x1b[1m\xdb");
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    // Columns 0 to 2 were written with live off, 3 and 4 with it on again. Column 5 is where the
    // cursor ended and is not looked at; column 6 still holds the f of the first text.
    for (int column = 0; column < 5; ++column)
        EXPECT_TRUE(cellShowsBuffer(*rig, 0, column)) << column;
    EXPECT_FALSE(cellShowsBuffer(*rig, 0, 6)) << "untouched cells keep the window";
    rig->terminal.repaintTerminal();
    EXPECT_EQ(areaMismatch(*rig), "");
    rig->feed("\x1b[1;1H \x1b[44mA\x1b[0mB");
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    EXPECT_EQ(areaMismatch(*rig), "");
}

// Text is drawn in runs along a row; every length and start column, with
// the colour changing inside the run, comes out as the buffer says.
TEST(Draw, RunsOfAnyLengthMatchTheBuffer) {
    // Lengths on and beside 8, 16 and 80 cells, plus two rows and one cell; begun on the last row
    // but one, the long runs also come near the bottom of the area.
    const int lengths[] = {1, 7, 8, 9, 15, 16, 17, 40, 79, 80, 81, 161};
    const int columns[] = {0, 3, 72, 79};
    for (const int length : lengths) {
        for (const int column : columns) {
            auto rig = std::make_unique<TerminalRig>();
            rig->feed("\x1b[23;" + std::to_string(column + 1) + "H");
            for (int i = 0; i < length; ++i) {
                if (i % 3 == 0)
                    rig->feed("\x1b[" + std::to_string(30 + i % 8) + ";" +
                              std::to_string(40 + (i / 3) % 8) + "m");
                rig->feed(std::string(1, static_cast<char>('A' + i % 26)));
            }
            rig->terminal.hideCursor();
            rig->terminal.flushDrawing();
            EXPECT_EQ(areaMismatch(*rig), "") << length << " cells from column " << column;
        }
    }
}

// The cursor put back inside text not yet drawn: the mark shown there
// saves the text's pixels, not the older ones.
TEST(Cursor, MarkOverTextNotYetDrawnSavesTheText) {
    const int backs[] = {1, 2, 5, 12};
    for (const int back : backs) {
        auto rig = std::make_unique<TerminalRig>();
        rig->feed("\x1b[44m\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb");
        // Written into the state because a move by escape sequence could draw the pending text
        // first. 12 back is column 0, the first block.
        rig->terminal.state().cursorColumn = static_cast<uint16_t>(12 - back);
        rig->terminal.restartBlink();
        rig->terminal.blinkStep();
        ASSERT_TRUE(rig->terminal.cursorShown());
        rig->terminal.hideCursor();
        rig->terminal.flushDrawing();
        EXPECT_EQ(areaMismatch(*rig), "") << back << " back";
    }
}

TEST(Cursor, BlinkPhasesFollowTheTicksSinceRestart) {
    // The edges of a cycle of 13 ticks: shown from 0 to 6, hidden from 7 to 12.
    struct {
        uint32_t ticks;
        bool shown;
    } const phases[] = {{0, true}, {6, true}, {7, false}, {12, false}};
    for (const auto& phase : phases) {
        auto rig = std::make_unique<TerminalRig>();
        rig->terminal.restartBlink();
        advanceTicks(*rig, phase.ticks);
        // Twice: a step inside the cycle leaves the reference alone.
        for (int step = 0; step < 2; ++step) {
            rig->terminal.blinkStep();
            EXPECT_EQ(rig->terminal.cursorShown(), phase.shown)
                << phase.ticks << " ticks, step " << step;
        }
    }
}

TEST(Cursor, AfterThirteenTicksTheCycleRestartsWithoutDrawing) {
    auto rig = std::make_unique<TerminalRig>();
    rig->terminal.restartBlink();
    advanceTicks(*rig, 13);
    // This step finds the 13 ticks used up and only takes the present tick as the new start; the
    // next one sees no ticks gone, which is in the shown phase.
    rig->terminal.blinkStep();
    EXPECT_FALSE(rig->terminal.cursorShown());
    rig->terminal.blinkStep();
    EXPECT_TRUE(rig->terminal.cursorShown());
}

TEST(Cursor, MidnightWrapOnlyRestartsTheCycle) {
    auto rig = std::make_unique<TerminalRig>();
    rig->clock.setWallTime(pc::DosDate{2026, 12, 22, 2}, pc::DosTime{23, 59, 59, 80});
    rig->terminal.restartBlink();
    const uint32_t before = rig->clock.biosTicks();
    // Three ticks would otherwise still be in the shown phase, so a missing mark below can only
    // come from the restart at the wrap.
    advanceTicks(*rig, 3);
    ASSERT_LT(rig->clock.biosTicks(), before) << "the tick count wrapped";
    rig->terminal.blinkStep();
    EXPECT_FALSE(rig->terminal.cursorShown());
    rig->terminal.blinkStep();
    EXPECT_TRUE(rig->terminal.cursorShown());
}

TEST(Cursor, MarkIsPixelRow14InTheCurrentForeground) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("\x1b[44m\x1b[5;10H\x1b[1;32m");
    // The move already showed a mark in the foreground it found, before 1;32 came. Taking it away
    // lets the next step draw one in bold green, stored as 5 and shown as 10.
    rig->terminal.hideCursor();
    rig->terminal.restartBlink();
    rig->terminal.blinkStep();
    const int y = cellY(4) + CursorLine;
    for (int x = 72; x < 80; ++x) EXPECT_EQ(pixel(rig->vga, x, y), 10);
    // 44 colours only what is written later and this cell holds no text, so it is still 0.
    EXPECT_EQ(pixel(rig->vga, 72, y - 1), 0) << "only one pixel row";
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    EXPECT_EQ(areaMismatch(*rig), "");
}

TEST(Cursor, MovesShowTheMarkAtOnceAtTheNewPlace) {
    auto rig = std::make_unique<TerminalRig>();
    rig->feed("\x1b[3;3H");
    EXPECT_TRUE(rig->terminal.cursorShown());
    EXPECT_EQ(pixel(rig->vga, 16, cellY(2) + CursorLine), 7);
    rig->feed("\x1b[B");
    EXPECT_EQ(pixel(rig->vga, 16, cellY(2) + CursorLine), 0) << "old place restored";
    EXPECT_EQ(pixel(rig->vga, 16, cellY(3) + CursorLine), 7);
}

// A mark drawn at one place and hidden after the cursor moved puts the
// saved pixels back where it was drawn.
TEST(Cursor, HideRestoresWhereTheMarkWasDrawn) {
    auto rig = std::make_unique<TerminalRig>();
    // The mark will cover a block, so the saved pixels have colour 7 and would stand out on the
    // black cell at row 5, column 5 if they were put back there.
    rig->feed("\xdb\xdb\r");
    rig->terminal.restartBlink();
    rig->terminal.blinkStep();
    rig->terminal.state().cursorRow = 5;
    rig->terminal.state().cursorColumn = 5;
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    EXPECT_EQ(areaMismatch(*rig), "");
}

}  // namespace
}  // namespace terminal::test
