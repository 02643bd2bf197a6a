#include <gtest/gtest.h>

#include <memory>

#include "pc/Vga.h"

namespace {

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
    const size_t offset = 100 * 80 + 3;  // row 100, column 3
    vga->plane(0)[offset] = 0x80;       // leftmost pixel blue
    vga->plane(2)[offset] = 0x81;       // leftmost and rightmost red
    vga->plane(3)[offset] = 0x01;       // rightmost intense
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, false);
    const size_t first = 100 * 640 + 24;
    EXPECT_EQ((*frame)[first], 5);      // magenta
    EXPECT_EQ((*frame)[first + 1], 0);
    EXPECT_EQ((*frame)[first + 7], 12);  // light red
}

TEST(Vga, ModeSetClearsMemoryIncludingOffscreen) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    vga->plane(1)[50000] = 0xAA;
    vga->setMode(pc::VideoMode::Text80x25);
    vga->setMode(pc::VideoMode::Graphics640x480);
    EXPECT_EQ(vga->plane(1)[50000], 0);
    EXPECT_EQ(vga->mode(), pc::VideoMode::Graphics640x480);
}

TEST(Vga, ScreenOffBlanksOutputThroughThePorts) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    std::fill(vga->plane(3), vga->plane(3) + pc::VisiblePlaneBytes, 0xFF);
    vga->out8(0x3C4, 0x01);
    vga->out8(0x3C5, static_cast<uint8_t>(vga->in8(0x3C5) | 0x20));
    EXPECT_TRUE(vga->screenOff());
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, false);
    EXPECT_EQ((*frame)[1000], 0);
    vga->out8(0x3C5, static_cast<uint8_t>(vga->in8(0x3C5) & ~0x20));
    vga->render(*frame, false);
    EXPECT_EQ((*frame)[1000], 8);
}

TEST(Vga, TextModeDrawsGlyphAttributeAndCursor) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Text80x25);
    vga->textCells()[0] = 0x1EDB;  // full block, yellow on blue
    vga->setTextCursor(0, 1, true);
    auto frame = std::make_unique<pc::IndexedFrame>();
    vga->render(*frame, true);
    const size_t top = static_cast<size_t>((480 - 400) / 2) * 640;
    EXPECT_EQ((*frame)[top + 3 * 640 + 2], 14);
    // Cursor underline on the blank cell at column 1, in the cell's colour.
    EXPECT_EQ((*frame)[top + 15 * 640 + 8], 7);
    EXPECT_EQ((*frame)[top + 5 * 640 + 8], 0);
}

TEST(Vga, ChangeTrackingSeesPlaneWrites) {
    auto vga = std::make_unique<pc::Vga>();
    vga->setMode(pc::VideoMode::Graphics640x480);
    EXPECT_TRUE(vga->takeChanged());
    EXPECT_FALSE(vga->takeChanged());
    vga->plane(2)[38399] = 1;
    EXPECT_TRUE(vga->takeChanged());
    vga->plane(2)[40000] = 1;  // off-screen memory does not change the picture
    EXPECT_FALSE(vga->takeChanged());
}

TEST(Vga, RomFontHasTheCp437Glyphs) {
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
