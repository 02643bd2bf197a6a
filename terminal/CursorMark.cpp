#include "terminal/CursorMark.h"

#include <algorithm>

#include "terminal/TerminalGeometry.h"

namespace terminal {

CursorMark::CursorMark(ui::Display& display) : m_display(display) {}

// Eight pixels of one byte column: what is under them is kept as the four
// plane bytes, and the mark is a one-row fill through the pen.
void CursorMark::show(int row, int column, uint8_t colour) {
    m_y = cellY(std::clamp(row, 0, LastRow)) + CursorLine;
    m_column = std::clamp(column, 0, LastColumn);
    m_saved = m_display.planeBytes(m_y, m_column);
    m_display.setPen(0x0F, static_cast<uint8_t>(~colour & 0x0F));
    m_display.fillRect(m_y, m_column, 1, 1);
    m_shown = true;
}

void CursorMark::hide() {
    m_display.setPlaneBytes(m_y, m_column, m_saved);
    m_shown = false;
}

}  // namespace terminal
