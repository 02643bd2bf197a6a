#include "terminal/TerminalView.h"

#include <algorithm>
#include <cstring>

#include "terminal/TerminalGeometry.h"
#include "ui/Font.h"
#include "ui/detail/CellRun.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terminal {

namespace {

constexpr size_t RowBytes = ui::BytesPerRow;
constexpr int Planes = 4;

size_t offsetOf(int y, int column) {
    return static_cast<size_t>(y) * RowBytes + static_cast<size_t>(column);
}

uint8_t planeFill(uint8_t colour, int plane) {
    return ((colour >> plane) & 1) ? 0xFF : 0x00;
}

}  // namespace

TerminalView::TerminalView(ui::Display& display, const TerminalScreen& screen)
    : m_display(display),
      m_screen(screen),
      m_planes{display.vga().plane(0), display.vga().plane(1), display.vga().plane(2),
               display.vga().plane(3)} {}

void TerminalView::drawCell(int row, int column, ScreenCell cell) {
    // An older pending cell drawn later must not cover this one.
    flush();
    m_display.drawCell(cellY(std::clamp(row, 0, LastRow)), std::clamp(column, 0, LastColumn),
                       cell.character, shownForegroundOf(cell), backgroundOf(cell));
}

namespace {

// The codes and shown colours of the run's cells, sixteen at a time.
void fillRun(ui::detail::CellRun& run, const ScreenCell* cells, size_t count) {
    run.count = count;
    size_t k = 0;
#if defined(__SSE2__)
    // Cells are (character, attribute) byte pairs: the low bytes of the
    // 16-bit lanes are the characters, the high bytes the attributes.
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (; k + 16 <= count; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k + 8));
        const __m128i codes = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i attributes = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        // Background: the high nibble; shown foreground: 15 - stored = stored ^ 15.
        const __m128i background = _mm_and_si128(_mm_srli_epi16(attributes, 4), nibble);
        const __m128i foreground = _mm_xor_si128(_mm_and_si128(attributes, nibble), nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.codes + k), codes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.foreground + k), foreground);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.background + k), background);
    }
#endif
    for (; k < count; ++k) {
        run.codes[k] = cells[k].character;
        run.foreground[k] = shownForegroundOf(cells[k]);
        run.background[k] = backgroundOf(cells[k]);
    }
}

}  // namespace

// The pending run goes out in one pass over the planes, built straight
// from the buffer.
void TerminalView::drawRun() {
    drawCells(m_screen.line(m_runRow), m_runRow, m_runStart, m_runEnd);
    m_runStart = m_runEnd;
}

void TerminalView::drawCells(ScreenLine line, int row, int first, int end) {
    m_run.font = m_display.font().data();
    fillRun(m_run, line.data() + first, static_cast<size_t>(end - first));
    ui::detail::drawCellRunFast(m_planes, offsetOf(cellY(row), first), m_run);
}

void TerminalView::fillRows(int y, int rows, uint8_t colour) {
    // Whole-width rows are contiguous in each plane.
    for (int p = 0; p < Planes; ++p) {
        std::memset(m_planes[p] + offsetOf(y, 0), planeFill(colour, p),
                    static_cast<size_t>(rows) * RowBytes);
    }
}

void TerminalView::clearTerminalArea(uint8_t colour) {
    // The fill covers every cell, so the pending run need not be drawn.
    m_runStart = m_runEnd;
    fillRows(AreaTop, AreaHeight, colour);
}

void TerminalView::scrollTerminalArea(uint8_t colour) {
    flush();
    constexpr size_t moved = static_cast<size_t>(AreaHeight - CellHeight) * RowBytes;
    for (int p = 0; p < Planes; ++p) {
        std::memmove(m_planes[p] + offsetOf(AreaTop, 0),
                     m_planes[p] + offsetOf(AreaTop + CellHeight, 0), moved);
    }
    fillRows(cellY(LastRow), CellHeight, colour);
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
