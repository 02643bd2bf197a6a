#include "terminal/CursorMark.h"

#include <algorithm>

#include "terminal/TerminalGeometry.h"

namespace terminal {

void CursorMark::show(int row, int column, uint8_t colour) {
    if (m_shown)
        return;
    m_y = cellY(std::clamp(row, 0, LastRow)) + CursorLine;
    m_column = std::clamp(column, 0, LastColumn);
    if (!m_display.savePicture(m_y, m_column, 1, 1, m_saved))
        return;
    m_display.setPen(0x0F, static_cast<uint8_t>(~colour & 0x0F));
    m_display.fillRect(m_y, m_column, 1, 1);
    m_shown = true;
}

void CursorMark::hide() {
    if (!m_shown)
        return;
    if (const auto saved = ui::Picture::fromBytes(m_saved))
        m_display.drawPicture(m_y, m_column, *saved);
    m_shown = false;
}

}  // namespace terminal
