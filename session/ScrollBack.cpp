/*
 * Keeps lines that leave the terminal in a ring and copies the newest of them, followed by the
 * screen, into a flat view for paging. The view is a snapshot, so lines pushed later appear only
 * after it is built again.
 */
#include "session/ScrollBack.h"

#include <algorithm>
#include <cstring>

namespace session {
namespace {
constexpr size_t RingBytes = static_cast<size_t>(RingLines) * LineBytes;
constexpr size_t ViewBytes = static_cast<size_t>(ViewLines) * LineBytes;
}  // namespace

ScrollBack::ScrollBack(std::span<uint8_t> block) {
    // The block must reach the end of the view: 65536 + 64000 = 129536 bytes.
    if (block.size() < ViewOffset + ViewBytes) {
        m_own.assign(ScrollBackBlockBytes, 0);
        block = m_own;
    }
    m_ring = block.subspan(RingOffset, RingBytes);
    m_view = block.subspan(ViewOffset, ViewBytes);
    std::fill(m_ring.begin(), m_ring.end(), uint8_t{0});
    std::fill(m_view.begin(), m_view.end(), uint8_t{0});
}

void ScrollBack::moveTo(std::span<uint8_t> block) {
    if (block.size() < ViewOffset + ViewBytes || m_own.size() != 0) {
        return;
    }
    // The write line and full flag carry over unchanged, so the new block must hold the ring lines
    // at their old positions.
    m_ring = block.subspan(RingOffset, RingBytes);
    m_view = block.subspan(ViewOffset, ViewBytes);
}

void ScrollBack::pushLine(terminal::ScreenLine line) {
    uint8_t* out = ringLine(m_writeLine);
    for (size_t c = 0; c < LineBytes; ++c) {
        out[c] = line[c].character;
    }
    if (++m_writeLine == RingLines) {
        m_writeLine = 0;
        m_full = true;
    }
}

void ScrollBack::pushScreen(const terminal::TerminalScreen& screen) {
    for (int row = 0; row < terminal::ScreenRows; ++row) {
        pushLine(screen.line(row));
    }
}

void ScrollBack::clear() {
    // The old bytes stay in the ring; only the counters make it empty, and buildView then starts
    // at the screen.
    m_writeLine = 0;
    m_full = false;
}

void ScrollBack::buildView(const terminal::TerminalScreen& screen) {
    // Backwards from the write line, wrapping below line 0 to line 799.
    int from = m_writeLine;
    for (int v = ViewScreenStart - 1; v >= 0; --v) {
        from = from == 0 ? RingLines - 1 : from - 1;
        std::memcpy(m_view.data() + static_cast<size_t>(v) * LineBytes, ringLine(from), LineBytes);
    }
    for (int row = 0; row < terminal::ScreenRows; ++row) {
        const terminal::ScreenLine cells = screen.line(row);
        uint8_t* out = m_view.data() + static_cast<size_t>(ViewScreenStart + row) * LineBytes;
        for (size_t c = 0; c < LineBytes; ++c) {
            out[c] = cells[c].character;
        }
    }
    // With 10 lines stored the view starts at 766, past the copied lines that hold nothing; from
    // 776 stored lines on it starts at 0.
    m_startLine = storedLines() > ViewScreenStart ? 0 : ViewScreenStart - storedLines();
}

BackLine ScrollBack::viewLine(int index) const {
    const int line = std::clamp(index, 0, LastViewLine);
    return BackLine(m_view.data() + static_cast<size_t>(line) * LineBytes, LineBytes);
}

std::span<const uint8_t> backFileText(BackLine line) {
    size_t length = line.size();
    while (length > 0 && (line[length - 1] == ' ' || line[length - 1] == 0)) {
        --length;
    }
    return line.first(length);
}

}  // namespace session
