/*
 * Checks that text and pictures can be read back from a frame of palette indexes. Text is drawn
 * from the ROM font, by drawText or by the Vga text mode, and showsText and readText must
 * recognise it by its pixels. Screenshots are saved and loaded again to compare them index by
 * index, and a plane dump is compared with the video memory it came from.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "pc/ScreenCapture.h"
#include "tests/support/ProgramRun.h"

namespace pc {
namespace {

using kavro::test::TempDir;

// Draws `text` into a frame the way a program's own text drawing does.
void drawText(IndexedFrame& frame, int y, int col, std::string_view text, uint8_t fg, uint8_t bg) {
    // A glyph is 16 bytes, one per pixel row, with the leftmost pixel in bit 7. The character is
    // cast to uint8_t because a signed char such as C9h would give a negative index. There is no
    // clipping: y may be at most 464 and the text must end by column 79.
    const auto font = Vga::romFont();
    for (size_t i = 0; i < text.size(); ++i) {
        for (int line = 0; line < 16; ++line) {
            const uint8_t bits =
                font[static_cast<uint8_t>(text[i]) * 16u + static_cast<unsigned>(line)];
            for (int bit = 0; bit < 8; ++bit) {
                frame[static_cast<size_t>((y + line) * ScreenWidth +
                                          (col + static_cast<int>(i)) * 8 + bit)] =
                    (bits & (0x80 >> bit)) ? fg : bg;
            }
        }
    }
}

TEST(ScreenText, RecognisesRomGlyphsInAnyColourPair) {
    auto frame = std::make_unique<IndexedFrame>();
    frame->fill(3);
    // The rows need not be multiples of 16, but columns are whole 8-pixel cells. The last case
    // ends at pixel 639, 479, the final entry of the frame.
    const struct {
        int y, col;
        std::string text;
        uint8_t fg, bg;
    } cases[] = {
        {0, 0, "Phone book", 15, 1},
        {48, 1, "Dial \xC9\xCD\xBB", 0, 7},  // dark on light, box drawing
        {100, 70, "Ok 42", 14, 14 ^ 8},
        {464, 79, "Z", 12, 0},  // last cell of the screen
    };
    for (const auto& c : cases) {
        drawText(*frame, c.y, c.col, c.text, c.fg, c.bg);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(showsText(*frame, c.y, c.col, c.text));
        EXPECT_EQ(readText(*frame, c.y, c.col, static_cast<int>(c.text.size())), c.text);
        EXPECT_FALSE(showsText(*frame, c.y + 1, c.col, c.text)) << "one pixel row off";
        EXPECT_FALSE(showsText(*frame, c.y, c.col, c.text + "!")) << "longer than drawn";
    }
    // Matching is by exact glyph, so the capital B must fail.
    EXPECT_FALSE(showsText(*frame, 0, 0, "Phone Book"));
    EXPECT_TRUE(showsText(*frame, 200, 10, "   ")) << "an empty area shows blanks";
    EXPECT_FALSE(showsText(*frame, 200, 10, "A")) << "a solid area is not a glyph";
    EXPECT_FALSE(showsText(*frame, 470, 0, "A")) << "cells below the screen";
    (*frame)[static_cast<size_t>(5 * ScreenWidth + 3)] = 9;  // a third colour inside "P"
    EXPECT_FALSE(showsText(*frame, 0, 0, "P"));
    // A cell with a third colour reads as "?", and its neighbour is still read.
    EXPECT_EQ(readText(*frame, 0, 0, 2), "?h");
}

TEST(ScreenText, ReadsTextModeAsDrawn) {
    Vga vga;
    vga.setMode(VideoMode::Text80x25);
    const std::string text = "C:\\>dir";
    for (size_t i = 0; i < text.size(); ++i) {
        // The low byte is the character and the high byte 4Eh its colours; row 24 is the last of
        // 25.
        vga.textCells()[24 * 80 + i] =
            static_cast<uint16_t>(0x4E00 | static_cast<uint8_t>(text[i]));
    }
    auto frame = std::make_unique<IndexedFrame>();
    vga.render(*frame, false);
    // 25 rows of 16 lines fill 400 of the 480 lines, so the picture starts 40 lines down.
    EXPECT_TRUE(showsText(*frame, 40 + 24 * 16, 0, text));
}

TEST(Screenshot, PngKeepsTheExactPaletteColours) {
    TempDir dir;
    auto frame = std::make_unique<IndexedFrame>();
    // Colours change every 7 pixels and shift from row to row, so misplaced pixels show up in the
    // comparison.
    for (size_t i = 0; i < frame->size(); ++i) {
        (*frame)[i] = static_cast<uint8_t>((i / 7 + i / ScreenWidth) % 16);
    }
    ASSERT_TRUE(savePng(*frame, dir / "shot.png"));
    auto back = std::make_unique<IndexedFrame>();
    ASSERT_TRUE(loadPng(dir / "shot.png", *back));
    EXPECT_TRUE(*frame == *back);

    // A palette image (colour type 3) with 16 entries.
    std::ifstream in(dir / "shot.png", std::ios::binary);
    // 33 bytes cover the 8-byte signature and the 25-byte IHDR chunk; the colour type is at offset
    // 25.
    std::string header(33, '\0');
    in.read(header.data(), 33);
    EXPECT_EQ(header.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<int>(header[25]), 3);

    // A missing parent directory makes the save fail, and it must not be created on the way.
    EXPECT_FALSE(savePng(*frame, dir / "no" / "such" / "dir.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
}

TEST(Screenshot, PlaneDumpHoldsAllFourPlanes) {
    TempDir dir;
    Vga vga;
    vga.setMode(VideoMode::Graphics640x480);
    // A different value in the last byte of each plane proves both the order and the full length
    // of the dump.
    for (int p = 0; p < 4; ++p) {
        vga.plane(p)[PlaneBytes - 1] = static_cast<uint8_t>(0x10 + p);  // off-screen memory
    }
    ASSERT_TRUE(dumpPlanes(vga, dir / "planes.bin"));
    const std::string bytes = dir.read("planes.bin");
    ASSERT_EQ(bytes.size(), 4 * PlaneBytes);
    for (int p = 0; p < 4; ++p) {
        // Planes follow one another, so plane 2 ends at 3 * PlaneBytes - 1 and holds 12h there.
        EXPECT_EQ(bytes[(static_cast<size_t>(p) + 1) * PlaneBytes - 1], 0x10 + p);
    }
}

}  // namespace
}  // namespace pc
