#include "terminal/TerminalScreen.h"

#include <algorithm>
#include <cstring>

namespace terminal {

void TerminalScreen::scrollUp(ScreenCell blank) {
    std::memmove(m_cells.data(), m_cells.data() + ScreenColumns,
                 sizeof(ScreenCell) * ScreenColumns * LastRow);
    std::fill_n(m_cells.data() + ScreenColumns * LastRow, ScreenColumns, blank);
}

void TerminalScreen::fill(ScreenCell cell) {
    m_cells.fill(cell);
}

void TerminalScreen::fillRowFrom(int row, int column, ScreenCell cell) {
    const size_t first = index(row, column);
    const size_t end = index(row, 0) + ScreenColumns;
    std::fill(m_cells.begin() + static_cast<std::ptrdiff_t>(first),
              m_cells.begin() + static_cast<std::ptrdiff_t>(end), cell);
}

}  // namespace terminal
