#pragma once
// The master copy of the terminal screen: 24 rows of 80 cells, row after
// row, row 0 at the top. Drawing, printing and the scroll-back read it.

#include <array>
#include <cstddef>
#include <span>

#include "terminal/ScreenCell.h"

namespace terminal {

using ScreenLine = std::span<const ScreenCell, ScreenColumns>;

class TerminalScreen {
public:
    // Every row and column is clamped into the screen, so no index from
    // outside can leave the buffer.
    ScreenCell& at(int row, int column) { return m_cells[index(row, column)]; }
    ScreenCell at(int row, int column) const { return m_cells[index(row, column)]; }

    ScreenLine line(int row) const {
        return ScreenLine(m_cells.data() + index(row, 0), ScreenColumns);
    }
    std::span<const ScreenCell, ScreenRows * ScreenColumns> cells() const { return m_cells; }

    // Rows 1..23 move to rows 0..22 in one block move; row 23 becomes blank.
    void scrollUp(ScreenCell blank);
    // Every cell becomes the given cell.
    void fill(ScreenCell cell);
    // Cells from column to the end of the row become the given cell.
    void fillRowFrom(int row, int column, ScreenCell cell);

private:
    static size_t index(int row, int column) {
        const int r = row < 0 ? 0 : (row > LastRow ? LastRow : row);
        const int c = column < 0 ? 0 : (column > LastColumn ? LastColumn : column);
        return static_cast<size_t>(r) * ScreenColumns + static_cast<size_t>(c);
    }

    std::array<ScreenCell, ScreenRows * ScreenColumns> m_cells{};
};

}  // namespace terminal
