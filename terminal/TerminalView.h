#pragma once
// Pixels of the terminal area (rows 48..431), drawn through the display:
// runs of cells, the whole screen, the one-row scroll and the clears. A
// cell is its background fill and glyph composed in one pass over the
// planes; the area's rows are whole-width, so the scroll is one block move
// per plane and a clear one fill per plane. This is the hot path of all
// terminal output.
//
// Written cells are not drawn one by one: consecutive cells of a row wait
// as one run and go out together, sixteen cells per store. The run is drawn
// before any other drawing of the area and on flush, so what ends up on
// the planes is what drawing each cell at once would have given.

#include <cstdint>

#include "terminal/ScreenCell.h"
#include "terminal/TerminalScreen.h"
#include "ui/Display.h"

namespace terminal {

class TerminalView {
public:
    // screen: the buffer the pending run's cells are read from when drawn.
    TerminalView(ui::Display& display, const TerminalScreen& screen);

    // The cell (row, column) of the screen buffer, to be drawn as its
    // background with the glyph's set pixels in the shown foreground. It
    // joins the pending run when it is the next cell of the run's row;
    // otherwise the run is drawn first and a new one starts. The run is
    // read from the buffer when drawn: every other change to its cells
    // comes through a drawing call here, which draws the run first.
    // row must be 0..23 and column 0..79.
    void queueCell(int row, int column) { queueCells(row, column, column + 1); }
    // Cells first..end-1 of the row, as queueCell on each in turn; first
    // must be below end.
    void queueCells(int row, int first, int end) {
        if (first != m_runEnd || row != m_runRow) {
            flush();
            m_runRow = row;
            m_runStart = first;
        }
        m_runEnd = end;
    }
    // Draws the pending run, if any.
    void flush() {
        if (m_runEnd != m_runStart)
            drawRun();
    }
    // Whether the cell waits in the pending run (its pixels are not drawn yet).
    bool pending(int row, int column) const {
        return row == m_runRow && column >= m_runStart && column < m_runEnd;
    }
    void clearTerminalArea(uint8_t colour);
    // Pixel rows 64..431 move to 48..415; rows 416..431 take the colour.
    void scrollTerminalArea(uint8_t colour);
    void clearRowFrom(int row, int column, uint8_t colour);
    // Colour 0 everywhere, then every cell with a character or a background.
    void repaint(const TerminalScreen& screen);

private:
    void drawRun();
    // Cells first..end-1 of a buffer row, drawn now as one run.
    void drawCells(ScreenLine line, int row, int first, int end);

    ui::Display& m_display;
    const TerminalScreen& m_screen;
    // The pending run: columns m_runStart..m_runEnd-1 of row m_runRow; empty
    // when both ends are equal.
    int m_runRow = -1;
    int m_runStart = 0;
    int m_runEnd = 0;
};

}  // namespace terminal
