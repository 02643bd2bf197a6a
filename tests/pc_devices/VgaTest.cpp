/*
 * Checks the video device by writing to it as a program would, through planes, text cells, ports
 * and mode sets, then reading back the colour indexes that render produces. Two helpers turn row
 * flags into lists so that takeChanged can be compared with the expected pixel rows. The last
 * rendering test joins both halves: a frame refreshed only in the rows takeChanged reports must
 * equal a frame drawn whole. Each test builds its own device on the heap, so no state passes
 * between them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "pc/Vga.h"

namespace {

// Entries 8 to 15 add 85 to each channel of the matching dark colour: entry 7 is 170 throughout,
// so entry 15 is 255 throughout. Entry 12, bright red, is 170 + 85 in red and 85 in the others.
TEST(Vga, DefaultPaletteHasTheVgaValues) {
    EXPECT_EQ(pc::DefaultPalette[0], (pc::Rgb{0, 0, 0}));
    EXPECT_EQ(pc::DefaultPalette[6], (pc::Rgb{170, 85, 0}));  // brown, not dark yellow
    EXPECT_EQ(pc::DefaultPalette[7], (pc::Rgb{170, 170, 170}));
    EXPECT_EQ(pc::DefaultPalette[8], (pc::Rgb{85, 85, 85}));
    EXPECT_EQ(pc::DefaultPalette[12], (pc::Rgb{255, 85, 85}));
    EXPECT_EQ(pc::DefaultPalette[15], (pc::Rgb{255, 255, 255}));
}

TEST(Vga, PlanesComposeColourIndexesMsbLeftmost) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    // A row is 80 bytes of 8 pixels, so byte column 3 starts at pixel 24; the same spot is 100 *
    // 80 + 3 in a plane and 100 * 640 + 24 in the frame.
    const size_t offset = 100 * 80 + 3;  // row 100, column 3
    vga->plane(0)[offset] = 0x80;       // leftmost pixel blue
    vga->plane(2)[offset] = 0x81;       // leftmost and rightmost red
    vga->plane(3)[offset] = 0x01;       // rightmost intense
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, false);
    const size_t first = 100 * 640 + 24;
    // Plane n supplies bit n of the index. The leftmost pixel has planes 0 and 2 set, 1 + 4 = 5;
    // the rightmost has planes 2 and 3, 4 + 8 = 12.
    EXPECT_EQ((*frame)[first], 5);      // magenta
    EXPECT_EQ((*frame)[first + 1], 0);
    EXPECT_EQ((*frame)[first + 7], 12);  // light red
}

TEST(Vga, ModeSetClearsMemoryIncludingOffscreen) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    // The visible picture ends at 80 * 480 = 38400 bytes, so 50000 lies in memory that a clear of
    // only the screen would miss.
    vga->plane(1)[50000] = 0xAA;
    vga->setMode(pc::VideoMode::Text80x25);
    vga->setMode(pc::VideoMode::Graphics640x480);
    EXPECT_EQ(vga->plane(1)[50000], 0);
    EXPECT_EQ(vga->mode(), pc::VideoMode::Graphics640x480);
}

TEST(Vga, ScreenOffBlanksOutputThroughThePorts) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    vga->fillPlane(3, 0, pc::VisiblePlaneBytes, 0xFF);
    // The first port selects sequencer register 1 and the second reads or writes it. The
    // read-modify-write changes bit 0x20 alone, and the selection holds, so the later write needs
    // no new index.
    vga->out8(0x3C4, 0x01);
    vga->out8(0x3C5, static_cast<uint8_t>(vga->in8(0x3C5) | 0x20));
    EXPECT_TRUE(vga->screenOff());
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, false);
    EXPECT_EQ((*frame)[1000], 0);
    vga->out8(0x3C5, static_cast<uint8_t>(vga->in8(0x3C5) & ~0x20));
    vga->render(*frame, false);
    // Plane 3 alone is filled, giving index 8 once the screen is on again: switching it off hides
    // the picture but leaves the planes as they were.
    EXPECT_EQ((*frame)[1000], 8);
}

TEST(Vga, TextModeDrawsGlyphAttributeAndCursor) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Text80x25);
    vga->textCells()[0] = 0x1EDB;  // full block, yellow on blue
    vga->setTextCursor(0, 1, true);
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, true);
    // 25 rows of 16 lines make 400, centred in 480 lines, so text starts at pixel row 40.
    const size_t top = static_cast<size_t>((480 - 400) / 2) * 640;
    EXPECT_EQ((*frame)[top + 3 * 640 + 2], 14);
    // Cursor underline on the blank cell at column 1, in the cell's colour.
    EXPECT_EQ((*frame)[top + 15 * 640 + 8], 7);
    EXPECT_EQ((*frame)[top + 5 * 640 + 8], 0);
}

// The pixel rows flagged in a FrameRows, as a list.
std::vector<int> flaggedRows(const pc::FrameRows& rows) {
    std::vector<int> out;
    for (int y = 0; y < 480; ++y) {
        if (rows[static_cast<size_t>(y)]) out.push_back(y);
    }
    return out;
}

// Lists count rows from first on, so rowRange(72, 16) is 72 to 87; a count of 0 gives an empty
// list.
std::vector<int> rowRange(int first, int count) {
    std::vector<int> out;
    for (int y = first; y < first + count; ++y) out.push_back(y);
    return out;
}

// Each case starts from a settled screen (a frame taken, nothing since) in
// its mode, does one thing and names the pixel rows the next frame changes.
TEST(Vga, ChangeTrackingFlagsTheRowsThatChanged) {
    using Vga = pc::Vga;
    // The action runs on a settled screen, then blinkOn goes to the next takeChanged call. An
    // empty rows list means that the call must also return false.
    struct Case {
        const char* what;
        pc::VideoMode mode;
        std::function<void(Vga&)> act;
        bool blinkOn;
        std::vector<int> rows;
    };
    const auto screenOff = [](Vga& v, bool off) {
        v.out8(0x3C4, 0x01);
        v.out8(0x3C5, static_cast<uint8_t>(off ? v.in8(0x3C5) | 0x20 : v.in8(0x3C5) & ~0x20));
    };
    const std::vector<Case> cases = {
        {"nothing written", pc::VideoMode::Graphics640x480, [](Vga&) {}, false, {}},
        {"a marked write in row 100", pc::VideoMode::Graphics640x480,
         [](Vga& v) {
             // Writes through rowForMarkedWrites are paired with markRows, which names the rows to
             // look at. In contrast, the case writing through plane() flags row 479 with no mark,
             // as byte 38399 is 479 * 80 + 79.
             v.markRows(100, 1);
             v.rowForMarkedWrites(1, 100)[7] = 0x3C;
         },
         false, {100}},
        {"a marked write of the byte already there", pc::VideoMode::Graphics640x480,
         [](Vga& v) {
             // A mark alone reports nothing. Rows 96 to 111 are marked, but the byte written is
             // the 0 left by the mode set, so no row counts as changed.
             v.markRows(96, 16);
             v.rowForMarkedWrites(0, 100)[0] = 0;
         },
         false, {}},
        {"a write through plane() in the last row", pc::VideoMode::Graphics640x480,
         [](Vga& v) { v.plane(2)[38399] = 1; }, false, {479}},
        {"off-screen memory", pc::VideoMode::Graphics640x480, [](Vga& v) { v.plane(2)[40000] = 1; }, false, {}},
        {"marks past the last row", pc::VideoMode::Graphics640x480,
         [](Vga& v) {
             // The range 470 to 509 runs beyond row 479 and must be cut there; of the rows left,
             // just 475 has new content.
             v.markRows(470, 40);
             v.rowForMarkedWrites(3, 475)[79] = 0x80;
         },
         false, {475}},
        {"the screen switched off", pc::VideoMode::Graphics640x480, [&](Vga& v) { screenOff(v, true); }, false,
         rowRange(0, 480)},
        {"a new mode", pc::VideoMode::Graphics640x480, [](Vga& v) { v.setMode(pc::VideoMode::Text80x25); }, false,
         rowRange(0, 480)},
        {"the blink in graphics mode", pc::VideoMode::Graphics640x480, [](Vga&) {}, true, {}},
        // Text rows are 16 pixel rows each below a 40-row border.
        {"a text cell in row 2", pc::VideoMode::Text80x25, [](Vga& v) { v.textCells()[2 * 80 + 5] = 0x1E41; },
         false, rowRange(40 + 32, 16)},
        {"the cursor blinking on", pc::VideoMode::Text80x25, [](Vga&) {}, true, rowRange(40, 16)},
        {"the cursor moved to row 3", pc::VideoMode::Text80x25, [](Vga& v) { v.setTextCursor(3, 0, true); },
         false, [] {
             // Moving the cursor dirties the row it leaves, 40 to 55, as well as the one it
             // enters, 88 to 103. Leaving out the first would keep a stale underline on screen.
             // Both are expected even with the blink phase off.
             auto rows = rowRange(40, 16);
             const auto moved = rowRange(40 + 48, 16);
             rows.insert(rows.end(), moved.begin(), moved.end());
             return rows;
         }()},
        {"the cursor hidden", pc::VideoMode::Text80x25, [](Vga& v) { v.setTextCursor(0, 0, false); }, false,
         rowRange(40, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto vga = std::make_unique<Vga>();
        vga->setMode(c.mode);
        pc::FrameRows rows{};
        // The first call reports the whole screen and the second nothing; only after that can a
        // flagged row be put down to the action.
        EXPECT_TRUE(vga->takeChanged(rows, false)) << "the first frame is all new";
        EXPECT_EQ(flaggedRows(rows), rowRange(0, 480));
        EXPECT_FALSE(vga->takeChanged(rows, false));
        c.act(*vga);
        EXPECT_EQ(vga->takeChanged(rows, c.blinkOn), !c.rows.empty());
        // The same array is reused after being full, so a case with no changes also proves that
        // takeChanged clears old flags instead of adding to them.
        EXPECT_EQ(flaggedRows(rows), c.rows);
        EXPECT_FALSE(vga->takeChanged(rows, c.blinkOn)) << "a change is reported once";
    }
}

// A frame kept from before and rendered again in its changed rows only is
// the frame rendered whole.
TEST(Vga, RenderingTheChangedRowsGivesTheWholeFrame) {
    // The same writes are made in both modes, though each mode displays only some of them.
    for (const auto mode : {pc::VideoMode::Graphics640x480, pc::VideoMode::Text80x25}) {
        auto vga = std::make_unique<pc::Vga>();
        vga->setMode(mode);
        pc::FrameRows rows{};
        auto kept = std::make_unique<pc::IndexedFrame>();
        ASSERT_TRUE(vga->takeChanged(rows, true));
        // The kept frame must be drawn after the first takeChanged and before the writes, so that
        // it holds exactly the state from which the next changes are counted.
        vga->render(*kept, true, rows);
        vga->plane(1)[200 * 80 + 10] = 0xF0;
        vga->plane(3)[201 * 80 + 11] = 0x0F;
        vga->textCells()[10 * 80 + 3] = 0x4FDB;
        vga->setTextCursor(12, 40, true);
        ASSERT_TRUE(vga->takeChanged(rows, true));
        // If all 480 rows were flagged, the partial render would redraw everything and the
        // comparison below would prove nothing.
        EXPECT_LT(flaggedRows(rows).size(), 480u);
        vga->render(*kept, true, rows);
        auto whole = std::make_unique<pc::IndexedFrame>();
        vga->render(*whole, true);
        EXPECT_TRUE(*kept == *whole);
        if (mode == pc::VideoMode::Text80x25) {
            // Text row 10 starts at 40 + 10 * 16 = 200 and column 3 at pixel 24; attribute 4Fh has
            // foreground 15.
            EXPECT_EQ((*whole)[(40 + 160) * 640 + 24], 15);  // the full block in white
        } else {
            // Byte column 10 starts at pixel 80, and the top bit of F0h in plane 1 gives index 2.
            EXPECT_EQ((*whole)[200 * 640 + 80], 2);
        }
    }
}

TEST(Vga, RomFontHasTheCp437Glyphs) {
    // The font is a flat array of 16 bytes per glyph, one byte per line, so line r of character c
    // is at c * 16 + r.
    const auto font = pc::Vga::romFont();
    // 'A' has ink in its middle rows and a blank first row.
    EXPECT_EQ(font['A' * 16 + 0], 0x00);
    EXPECT_NE(font['A' * 16 + 7], 0x00);
    // Glyph DBh is the full block.
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(font[0xDB * 16 + row], 0xFF);
    }
}

}  // namespace
