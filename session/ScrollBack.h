#pragma once
// The scroll-back: the last 800 lines that left the terminal screen, as bare
// character codes (attributes are not kept), and the view the Back window
// pages through, a snapshot of the newest ring lines followed by the screen.
//
// Memory block (128 KB, two halves of 64 KB):
// | Offset | Size  | Meaning                                                  |
// |--------|-------|----------------------------------------------------------|
// | 0      | 64000 | ring: 800 lines of 80 character codes, oldest overwritten |
// | 65536  | 64000 | view: lines 0..775 the 776 newest ring lines (oldest      |
// |        |       | first), lines 776..799 the 24 screen rows                 |

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/TerminalScreen.h"

namespace session {

inline constexpr int RingLines = 800;
inline constexpr int LineBytes = 80;
inline constexpr int ViewLines = 800;
inline constexpr int ViewScreenStart = 776;  // first view line holding the screen
inline constexpr int LastViewLine = ViewLines - 1;
inline constexpr size_t RingOffset = 0;
inline constexpr size_t ViewOffset = 65536;
inline constexpr size_t ScrollBackBlockBytes = 131072;

using BackLine = std::span<const uint8_t, LineBytes>;

class ScrollBack {
public:
    // block: the program's scroll-back block. One too small for both halves
    // (tests pass none) is replaced by storage of the scroll-back's own.
    explicit ScrollBack(std::span<uint8_t> block = {});
    ScrollBack(const ScrollBack&) = delete;
    ScrollBack& operator=(const ScrollBack&) = delete;

    // The block has moved (given back to DOS around a child and taken
    // again): the ring is read from the new one, where its lines were put
    // back. The view is built afresh at every opening and is not kept.
    void moveTo(std::span<uint8_t> block);

    // The screen's top row just before it scrolls off.
    void pushLine(terminal::ScreenLine line);
    // The whole screen, top to bottom, just before it is cleared.
    void pushScreen(const terminal::TerminalScreen& screen);
    // Empties the ring ("Clear").
    void clear();

    // Takes the snapshot: the 776 ring lines before the write line, then the
    // screen's characters; the start line follows from the ring's fill.
    void buildView(const terminal::TerminalScreen& screen);
    int startLine() const { return m_startLine; }
    BackLine viewLine(int index) const;

    int writeLine() const { return m_writeLine; }
    bool full() const { return m_full; }
    // Lines the ring holds (800 once it has wrapped).
    int storedLines() const { return m_full ? RingLines : m_writeLine; }

private:
    uint8_t* ringLine(int index) { return m_ring.data() + static_cast<size_t>(index) * LineBytes; }

    std::vector<uint8_t> m_own;
    std::span<uint8_t> m_ring;
    std::span<uint8_t> m_view;
    int m_writeLine = 0;
    bool m_full = false;
    int m_startLine = ViewScreenStart;
};

// A view line as the back file holds it: without its trailing spaces and
// NUL bytes (a blank line is empty).
[[nodiscard]] std::span<const uint8_t> backFileText(BackLine line);

}  // namespace session
