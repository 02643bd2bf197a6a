#include "terminal/TerminalScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace terminal {

namespace {

// Four cells per 8-byte store: a fill of the two-byte cells is otherwise
// done a cell at a time, and the clear screen fills all 1920.
void fillCells(ScreenCell* out, size_t count, ScreenCell cell) {
    uint16_t one = 0;
    std::memcpy(&one, &cell, sizeof one);
    const uint64_t four = uint64_t{one} * 0x0001000100010001u;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) std::memcpy(static_cast<void*>(out + i), &four, sizeof four);
    std::fill(out + i, out + count, cell);
}

}  // namespace

void TerminalScreen::scrollUp(ScreenCell blank) {
    std::memmove(m_cells.data(), m_cells.data() + ScreenColumns,
                 sizeof(ScreenCell) * ScreenColumns * LastRow);
    fillCells(m_cells.data() + ScreenColumns * LastRow, ScreenColumns, blank);
}

void TerminalScreen::fill(ScreenCell cell) {
    fillCells(m_cells.data(), m_cells.size(), cell);
}

void TerminalScreen::fillRowFrom(int row, int column, ScreenCell cell) {
    const size_t first = index(row, column);
    const size_t end = index(row, 0) + ScreenColumns;
    fillCells(m_cells.data() + first, end - first, cell);
}

}  // namespace terminal
