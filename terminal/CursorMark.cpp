#include "terminal/CursorMark.h"

#include <algorithm>

#include "terminal/TerminalGeometry.h"

namespace terminal {

CursorMark::CursorMark(ui::Display& display)
    : m_display(display),
      m_planes{display.vga().plane(0), display.vga().plane(1), display.vga().plane(2),
               display.vga().plane(3)} {}

// One byte per plane, written straight into plane memory: the mark comes and
// goes with nearly every received byte.
void CursorMark::show(int row, int column, uint8_t colour) {
    const int y = cellY(std::clamp(row, 0, LastRow)) + CursorLine;
    m_offset = static_cast<size_t>(y) * ui::BytesPerRow +
               static_cast<size_t>(std::clamp(column, 0, LastColumn));
    // Left as drawing the mark through the pen always left it.
    m_display.setPen(0x0F, static_cast<uint8_t>(~colour & 0x0F));
    for (int p = 0; p < 4; ++p) {
        m_saved[static_cast<size_t>(p)] = m_planes[p][m_offset];
        m_planes[p][m_offset] = ((colour >> p) & 1) ? 0xFF : 0x00;
    }
    m_shown = true;
}

void CursorMark::hide() {
    for (int p = 0; p < 4; ++p) m_planes[p][m_offset] = m_saved[static_cast<size_t>(p)];
    m_shown = false;
}

}  // namespace terminal
