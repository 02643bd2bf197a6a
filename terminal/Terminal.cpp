#include "terminal/Terminal.h"

#include <algorithm>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terminal {

namespace {

constexpr uint8_t Bell = 0x07;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t FormFeed = 0x0C;
constexpr uint8_t Space = 0x20;
constexpr int TabWidth = 8;

}  // namespace

Terminal::Terminal(ui::Display& display, const pc::Clock& clock, pc::PortBus& ports, pc::Cpu& cpu,
                   ui::HandsetIndicator& handset)
    : m_clock(clock),
      m_ports(ports),
      m_cpu(cpu),
      m_view(display, m_screen),
      m_mark(display),
      m_status(display, handset) {
    m_noHooks.setWatchesBytes(false);
}

void Terminal::feedByte(uint8_t byte) {
    // A cell drawn under a shown mark would be spoilt when the mark is put
    // back, so the mark goes first whatever the caller did.
    hideCursor();
    if (m_hooks->watchesBytes()) {
        feedThroughHooks(byte);
        return;
    }
    // With no hooks watching, no byte needs offering anywhere: text, the
    // bulk of all output, goes straight to the screen. Every special byte
    // is below ESC+1.
    if (m_escape.open()) {
        escapeByte(byte);
    } else if (byte > Escape) {
        putChar(byte);
    } else {
        handleNormal(byte);
    }
}

void Terminal::feed(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    while (p != end) {
        if (!m_hooks->watchesBytes() && !m_mark.shown()) {
            if (!m_escape.open()) {
                p = storeText(p, end);
                if (p == end)
                    return;
            }
            // An opening ESC and the parameter bytes after it.
            while (m_escape.keep(*p)) {
                if (++p == end)
                    return;
            }
        }
        feedByte(*p++);
    }
}

namespace {

// Stores the text bytes from p on, up to stop or the first byte that is
// not text, as cells in the given attribute; returns how many.
size_t takeText(const uint8_t* p, const uint8_t* stop, ScreenCell* cells, uint8_t attribute) {
    size_t n = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while sixteen cells are left in the row: the
    // cells of the text among them are blended into those already there.
    // A cell is its character byte, then its attribute byte.
    static_assert(offsetof(ScreenCell, character) == 0 && offsetof(ScreenCell, attribute) == 1);
    const __m128i firstNonText = _mm_set1_epi8(static_cast<char>(Escape + 1));
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    const __m128i lowIndex = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i highIndex = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    while (stop - (p + n) >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n));
        // Text bytes are those at or above ESC + 1: max(b, ESC + 1) == b.
        const auto text = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, firstNonText), bytes)));
        const auto length = static_cast<unsigned>(std::countr_one(text));  // at most 16
        auto* out = reinterpret_cast<__m128i*>(cells + n);
        const __m128i limit = _mm_set1_epi16(static_cast<short>(length));
        const __m128i takeLow = _mm_cmplt_epi16(lowIndex, limit);
        const __m128i takeHigh = _mm_cmplt_epi16(highIndex, limit);
        const __m128i low = _mm_unpacklo_epi8(bytes, attributes);
        const __m128i high = _mm_unpackhi_epi8(bytes, attributes);
        const __m128i oldLow = _mm_loadu_si128(out);
        const __m128i oldHigh = _mm_loadu_si128(out + 1);
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(takeLow, low), _mm_andnot_si128(takeLow, oldLow)));
        _mm_storeu_si128(out + 1, _mm_or_si128(_mm_and_si128(takeHigh, high), _mm_andnot_si128(takeHigh, oldHigh)));
        n += length;
        if (length < 16)
            return n;
    }
#endif
    while (p + n != stop && p[n] > Escape) {
        cells[n] = ScreenCell{p[n], attribute};
        ++n;
    }
    return n;
}

}  // namespace

const uint8_t* Terminal::storeText(const uint8_t* p, const uint8_t* end) {
    const uint8_t attribute = cellAttribute(m_state.background, m_state.foreground);
    while (p != end && *p > Escape) {
        const int row = std::min<int>(m_state.cursorRow, LastRow);
        const int first = std::min<int>(m_state.cursorColumn, LastColumn);
        ScreenCell* cells = &m_screen.at(row, 0);
        // Up to the end of the row, then wrap as putChar does.
        const auto room = std::min<ptrdiff_t>(end - p, ScreenColumns - first);
        const uint8_t* const stop = p + room;
        const size_t taken = takeText(p, stop, cells + first, attribute);
        p += taken;
        const int column = first + static_cast<int>(taken);
        m_view.queueCells(row, first, column);
        if (column < ScreenColumns) {
            m_state.cursorColumn = static_cast<uint16_t>(column);
            return p;
        }
        m_state.cursorColumn = 0;
        lineFeed();
    }
    return p;
}

void Terminal::feedThroughHooks(uint8_t byte) {
    m_hooks->logByte(byte);
    if (m_escape.open()) {
        escapeByte(byte);
        return;
    }
    if (m_hooks->autostartMatching() && m_hooks->autostartByte(byte) == AutostartAnswer::Consumed) {
        return;
    }
    handleNormal(byte);
}

void Terminal::handleNormal(uint8_t byte) {
    switch (byte) {
        case CarriageReturn:
            m_state.cursorColumn = 0;
            return;
        case LineFeedByte:
            lineFeed();
            return;
        case Backspace:
            backspace();
            return;
        case FormFeed:
            clearScreen();
            return;
        case Escape:
            escapeByte(byte);
            return;
        default:
            break;
    }
    if (m_hooks->autostartByte(byte) == AutostartAnswer::Consumed)
        return;
    switch (byte) {
        case Bell:
            m_hooks->beep(BellTone, BellDuration);
            return;
        case Tab:
            tab();
            return;
        default:
            putChar(byte);
            return;
    }
}

// Rubs out the character left of the cursor; never leaves the row.
void Terminal::backspace() {
    if (m_state.cursorColumn == 0)
        return;
    --m_state.cursorColumn;
    putChar(Space);
    --m_state.cursorColumn;
}

// Moves right by eight columns, stopping at the last; cells keep their contents.
void Terminal::tab() {
    m_state.cursorColumn =
        static_cast<uint16_t>(std::min(m_state.cursorColumn + TabWidth, LastColumn));
}

void Terminal::putChar(uint8_t byte) {
    // The mark goes before the cell joins the pending run, so a shown mark
    // never sits over a cell whose pixels are still to come.
    hideCursor();
    storeChar(byte);
}

void Terminal::lineFeed() {
    if (m_state.cursorRow < LastRow) {
        ++m_state.cursorRow;
        return;
    }
    m_state.cursorRow = LastRow;
    hideCursor();
    m_hooks->storeLine(m_screen.line(0));
    m_view.scrollTerminalArea(m_state.background);
    m_screen.scrollUp(blankCell(m_state.background));
}

void Terminal::clearScreen() {
    hideCursor();
    m_view.clearTerminalArea(m_state.background);
    m_state.cursorRow = 0;
    m_state.cursorColumn = 0;
    m_hooks->storeScreen(m_screen);
    m_screen.fill(blankCell(m_state.background));
}

void Terminal::eraseToEndOfLine() {
    const int row = std::min<int>(m_state.cursorRow, LastRow);
    const int column = std::min<int>(m_state.cursorColumn, LastColumn);
    hideCursor();
    m_view.clearRowFrom(row, column, m_state.background);
    m_screen.fillRowFrom(row, column, blankCell(m_state.background));
}

void Terminal::drawCell(int row, int column) {
    m_view.drawCell(row, column, m_screen.at(row, column));
}

void Terminal::repaintTerminal() {
    hideCursor();
    m_view.repaint(m_screen);
}

}  // namespace terminal
