#include "terminal/Terminal.h"

#include <algorithm>
#include <cstddef>

namespace terminal {

namespace {

constexpr uint8_t Bell = 0x07;
constexpr uint8_t ZmodemStartByte = 0x18;  // CAN
constexpr uint8_t Tab = 0x09;
constexpr uint8_t FormFeed = 0x0C;
constexpr uint8_t Space = 0x20;
constexpr int TabWidth = 8;

}  // namespace

Terminal::Terminal(ui::Display& display, const pc::Clock& clock, ui::HandsetIndicator& handset)
    : m_clock(clock), m_view(display, m_screen), m_mark(display), m_status(display, handset) {
    m_noHooks.setWatchesBytes(false);
}

void Terminal::feed(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    const uint8_t* const end = p + bytes.size();
    while (p != end) {
        if (quiet()) {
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
        step(*p++);
    }
}

void Terminal::step(uint8_t byte) {
    // A cell drawn under a shown mark would be spoilt when the mark is put
    // back, so the mark goes first whatever the caller did.
    hideCursor();
    const bool watched = m_hooks->watchesBytes();
    if (watched)
        m_hooks->logByte(byte);
    if (m_escape.open()) {
        escapeByte(byte);
        return;
    }
    if (watched && m_hooks->autostartMatching() &&
        m_hooks->autostartByte(byte) == AutostartAnswer::Consumed)
        return;
    handleNormal(byte);
}

namespace {

// Stores the text bytes from p on, up to stop or the first byte that is
// not text, as cells in the given attribute; returns how many.
size_t takeText(const uint8_t* p, const uint8_t* stop, ScreenCell* cells, uint8_t attribute) {
    size_t n = 0;
    while (p + n != stop && p[n] > Escape) {
        cells[n] = ScreenCell{p[n], attribute};
        ++n;
    }
    return n;
}

// The same, ending also at a text stop of the hooks.
size_t takeTextBeforeStop(const uint8_t* p, const uint8_t* stop, ScreenCell* cells,
                          uint8_t attribute, const TerminalHooks& hooks) {
    size_t n = 0;
    while (p + n != stop && p[n] > Escape && !hooks.stopsText(p[n])) {
        cells[n] = ScreenCell{p[n], attribute};
        ++n;
    }
    return n;
}

}  // namespace

const uint8_t* Terminal::storeText(const uint8_t* p, const uint8_t* end) {
    const uint8_t attribute = cellAttribute(m_state.background, m_state.foreground);
    // Without stops the loop stays the plain one, the common case.
    const bool stops = m_hooks->anyTextStops();
    while (p != end && *p > Escape && !(stops && m_hooks->stopsText(*p))) {
        const int row = std::min<int>(m_state.cursorRow, LastRow);
        const int first = std::min<int>(m_state.cursorColumn, LastColumn);
        ScreenCell* cells = &m_screen.at(row, 0);
        // Up to the end of the row, then wrap as putChar does.
        const auto room = std::min<ptrdiff_t>(end - p, ScreenColumns - first);
        const uint8_t* const stop = p + room;
        const size_t taken = stops ? takeTextBeforeStop(p, stop, cells + first, attribute, *m_hooks)
                                   : takeText(p, stop, cells + first, attribute);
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
    // Text is offered too while the hooks watch. Unwatched, only CAN and
    // the text stops are: CAN starts the ZMODEM start sequence, and as a
    // control byte it never takes the fast text path, so watching it costs
    // that path nothing; a stop is the first character of an Autostart
    // String, at which the fast path ends.
    if ((m_hooks->watchesBytes() || byte == ZmodemStartByte || m_hooks->stopsText(byte)) &&
        m_hooks->autostartByte(byte) == AutostartAnswer::Consumed)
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

void Terminal::repaintTerminal() {
    hideCursor();
    m_view.repaint(m_screen);
}

}  // namespace terminal
