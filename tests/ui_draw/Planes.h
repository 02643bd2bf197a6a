#pragma once
// Helpers for reading the screen back in tests: the colour of a pixel
// through the VGA's own rendering, and the four plane bytes of one cell.

#include <array>
#include <cstdint>
#include <memory>

#include "pc/Vga.h"

namespace ui::test {

struct Screen {
    Screen() : vga(std::make_unique<pc::Vga>()) { vga->setMode(pc::VideoMode::Graphics640x480); }

    uint8_t colourAt(int x, int y) {
        vga->render(*frame, false);
        return (*frame)[static_cast<size_t>(y) * pc::ScreenWidth + static_cast<size_t>(x)];
    }

    // Paints the 8 pixels of byte (y, col) in one colour, directly in the planes.
    void paintByte(int y, int col, uint8_t colour) {
        for (int p = 0; p < 4; ++p) vga->plane(p)[y * 80 + col] = (colour >> p) & 1 ? 0xFF : 0x00;
    }

    std::array<uint8_t, 4> planeBytes(int y, int col) const {
        std::array<uint8_t, 4> out{};
        for (int p = 0; p < 4; ++p) out[static_cast<size_t>(p)] = vga->plane(p)[y * 80 + col];
        return out;
    }

    std::unique_ptr<pc::Vga> vga;
    std::unique_ptr<pc::IndexedFrame> frame = std::make_unique<pc::IndexedFrame>();
};

}  // namespace ui::test
