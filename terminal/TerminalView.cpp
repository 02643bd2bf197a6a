#include "terminal/TerminalView.h"

#include <algorithm>
#include <cstring>

#include "terminal/TerminalGeometry.h"
#include "ui/Font.h"

namespace terminal {

namespace {

constexpr size_t RowBytes = ui::BytesPerRow;
constexpr int Planes = 4;

size_t offsetOf(int y, int column) {
    return static_cast<size_t>(y) * RowBytes + static_cast<size_t>(column);
}

uint8_t planeFill(uint8_t colour, int plane) { return ((colour >> plane) & 1) ? 0xFF : 0x00; }

}  // namespace

TerminalView::TerminalView(ui::Display& display)
    : m_display(display),
      m_planes{display.vga().plane(0), display.vga().plane(1), display.vga().plane(2),
               display.vga().plane(3)} {}

void TerminalView::drawCell(int row, int column, ScreenCell cell) {
    row = std::clamp(row, 0, LastRow);
    column = std::clamp(column, 0, LastColumn);
    const uint8_t* glyph = m_display.font().data() + size_t{cell.character} * ui::GlyphRows;
    const uint8_t background = backgroundOf(cell);
    const uint8_t foreground = shownForegroundOf(cell);
    const size_t offset = offsetOf(cellY(row), column);
    for (int p = 0; p < Planes; ++p) {
        // Per plane a set glyph pixel takes the foreground's bit and a
        // clear one the background's.
        const uint8_t set = planeFill(foreground, p);
        const uint8_t clear = planeFill(background, p);
        uint8_t* out = m_planes[p] + offset;
        for (int r = 0; r < CellHeight; ++r) {
            const uint8_t g = glyph[r];
            out[static_cast<size_t>(r) * RowBytes] =
                static_cast<uint8_t>((g & set) | (static_cast<uint8_t>(~g) & clear));
        }
    }
}

void TerminalView::fillRows(int y, int rows, uint8_t colour) {
    // Whole-width rows are contiguous in each plane.
    for (int p = 0; p < Planes; ++p) {
        std::memset(m_planes[p] + offsetOf(y, 0), planeFill(colour, p),
                    static_cast<size_t>(rows) * RowBytes);
    }
}

void TerminalView::clearTerminalArea(uint8_t colour) { fillRows(AreaTop, AreaHeight, colour); }

void TerminalView::scrollTerminalArea(uint8_t colour) {
    constexpr size_t moved = static_cast<size_t>(AreaHeight - CellHeight) * RowBytes;
    for (int p = 0; p < Planes; ++p) {
        std::memmove(m_planes[p] + offsetOf(AreaTop, 0), m_planes[p] + offsetOf(AreaTop + CellHeight, 0),
                     moved);
    }
    fillRows(cellY(LastRow), CellHeight, colour);
}

void TerminalView::clearRowFrom(int row, int column, uint8_t colour) {
    row = std::clamp(row, 0, LastRow);
    column = std::clamp(column, 0, LastColumn);
    m_display.setPen(0x0F, static_cast<uint8_t>(~colour & 0x0F));
    m_display.fillRect(cellY(row), column, ScreenColumns - column, CellHeight);
}

void TerminalView::repaint(const TerminalScreen& screen) {
    clearTerminalArea(0);
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell cell = screen.at(row, column);
            if (cell.character != 0 || backgroundOf(cell) != 0) drawCell(row, column, cell);
        }
    }
}

}  // namespace terminal
