#pragma once
// Pixels of the terminal area (rows 48..431): single cells, the whole
// screen, the one-row scroll and the clears. A cell is its background fill
// and glyph composed in one pass over the planes; full-width rows are
// contiguous in each plane, so the scroll is one block move per plane and a
// clear one fill per plane. This is the hot path of all terminal output.

#include <cstdint>

#include "terminal/ScreenCell.h"
#include "terminal/TerminalScreen.h"
#include "ui/Display.h"

namespace terminal {

class TerminalView {
public:
    explicit TerminalView(ui::Display& display);

    // Background fill with the glyph's set pixels in the shown foreground.
    void drawCell(int row, int column, ScreenCell cell);
    void clearTerminalArea(uint8_t colour);
    // Pixel rows 64..431 move to 48..415; rows 416..431 take the colour.
    void scrollTerminalArea(uint8_t colour);
    void clearRowFrom(int row, int column, uint8_t colour);
    // Colour 0 everywhere, then every cell with a character or a background.
    void repaint(const TerminalScreen& screen);

private:
    void fillRows(int y, int rows, uint8_t colour);

    ui::Display& m_display;
    uint8_t* m_planes[4];
};

}  // namespace terminal
