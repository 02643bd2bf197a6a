#include "terminal/TerminalView.h"

#include <algorithm>
#include <cstddef>

#include "terminal/TerminalGeometry.h"
#include "ui/Font.h"

namespace terminal {

TerminalView::TerminalView(ui::Display& display, const TerminalScreen& screen)
    : m_display(display), m_screen(screen) {}

// The pending run goes out in one pass over the planes, built straight
// from the buffer.
void TerminalView::drawRun() {
    drawCells(m_screen.line(m_runRow), m_runRow, m_runStart, m_runEnd);
    m_runStart = m_runEnd;
}

void TerminalView::drawCells(ScreenLine line, int row, int first, int end) {
    // A cell is its character byte, then its attribute byte, as the
    // display takes them.
    static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, character) == 0 &&
                  offsetof(ScreenCell, attribute) == 1);
    m_display.drawAttributeCells(cellY(row), first,
                                 reinterpret_cast<const uint8_t*>(line.data() + first),
                                 static_cast<size_t>(end - first));
}

void TerminalView::clearTerminalArea(uint8_t colour) {
    // The fill covers every cell, so the pending run need not be drawn.
    m_runStart = m_runEnd;
    m_display.fillRows(AreaTop, AreaHeight, colour);
}

void TerminalView::scrollTerminalArea(uint8_t colour) {
    flush();
    m_display.moveRows(AreaTop, AreaTop + CellHeight, AreaHeight - CellHeight);
    m_display.fillRows(cellY(LastRow), CellHeight, colour);
}

void TerminalView::clearRowFrom(int row, int column, uint8_t colour) {
    flush();
    row = std::clamp(row, 0, LastRow);
    column = std::clamp(column, 0, LastColumn);
    m_display.setPen(0x0F, static_cast<uint8_t>(~colour & 0x0F));
    m_display.fillRect(cellY(row), column, ScreenColumns - column, CellHeight);
}

void TerminalView::repaint(const TerminalScreen& screen) {
    // Draws the pending cells too, from the buffer.
    clearTerminalArea(0);
    // Runs of cells that show something go out as one run each; empty
    // cells on background 0 are already drawn by the fill.
    for (int row = 0; row < ScreenRows; ++row) {
        const ScreenLine line = screen.line(row);
        int first = -1;
        for (int column = 0; column <= ScreenColumns; ++column) {
            const bool shows =
                column < ScreenColumns && (line[static_cast<size_t>(column)].character != 0 ||
                                           backgroundOf(line[static_cast<size_t>(column)]) != 0);
            if (shows && first < 0) {
                first = column;
            } else if (!shows && first >= 0) {
                drawCells(line, row, first, column);
                first = -1;
            }
        }
    }
}

}  // namespace terminal
