#pragma once
// The terminal emulation: the 24 x 80 screen buffer with its cursor and
// colours, the control characters, the ANSI escape commands, the drawing of
// the terminal area with the blinking cursor mark, and the connection items
// of the status area. One instance lives for the whole run; `feed` is the
// single entry of terminal output (received bytes and local echo alike).

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/Clock.h"
#include "serial/LineSettings.h"
#include "terminal/CursorMark.h"
#include "terminal/EscapeParameters.h"
#include "terminal/EscapeSequence.h"
#include "terminal/StatusLine.h"
#include "terminal/TerminalHooks.h"
#include "terminal/TerminalScreen.h"
#include "terminal/TerminalView.h"
#include "ui/Display.h"
#include "ui/HandsetIndicator.h"

namespace terminal {

inline constexpr uint8_t DefaultForeground = 8;  // stored form of light grey
inline constexpr uint16_t BellTone = 1320;
inline constexpr uint16_t BellDuration = 20;
// The cursor-position report is refused while more is queued for sending.
inline constexpr uint16_t ReportQueueLimit = 1200;

// Cursor and colours, read and written in place by the program's parts.
struct TerminalState {
    uint16_t cursorRow = 0;                  // 0..23
    uint16_t cursorColumn = 0;               // 0..79
    uint8_t foreground = DefaultForeground;  // stored (complemented) form
    uint8_t background = 0;                  // 0..7
    bool bold = false;
    uint16_t savedRow = 0;
    uint16_t savedColumn = 0;
};

// The carrier as last seen by the carrier watch, which sets both fields
// before showConnect; the online time is measured from startSeconds.
struct OnlineState {
    bool online = false;
    uint32_t startSeconds = 0;  // seconds since midnight, DOS time
};

inline constexpr uint32_t SecondsPerDay = 86400;
[[nodiscard]] constexpr uint32_t secondsSinceMidnight(const pc::DosTime& time) {
    return (uint32_t{time.hour} * 60 + time.minute) * 60 + time.second;
}

class Terminal {
public:
    // handset: the log-activity indicator, redrawn over the figure.
    Terminal(ui::Display& display, const pc::Clock& clock, ui::HandsetIndicator& handset);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The features the terminal calls into; they must outlive the terminal
    // or be replaced first. Until set, those calls do nothing.
    void setHooks(TerminalHooks& hooks) { m_hooks = &hooks; }

    // --- Terminal output ---
    // The entry of terminal output: the bytes go through the state machine
    // (step) one after the other. While nothing watches the bytes and the
    // mark is down, runs of text go to the screen row a stretch at a time
    // and the bytes that only extend an escape sequence are kept at once.
    // Cells written here may wait in a pending run (see TerminalView); they
    // are on the planes after flushDrawing or any other drawing entry below.
    void feed(std::span<const uint8_t> bytes);
    // One byte, as feed of a span of one, with the same shortcuts inline:
    // the main loop feeds the receive queue byte by byte.
    void feed(uint8_t byte) {
        if (!quiet() || !takeQuietly(byte))
            step(byte);
    }
    // Stores and draws one character at the cursor, then advances with
    // immediate wrap (and scroll on the last row).
    void putChar(uint8_t byte);
    void lineFeed();
    void clearScreen();
    void eraseToEndOfLine();

    const TerminalScreen& screen() const { return m_screen; }
    TerminalState& state() { return m_state; }
    const TerminalState& state() const { return m_state; }
    bool escapeOpen() const { return m_escape.open(); }

    // --- Drawing ---
    // Draws the cells still waiting from feed. Callers do this before
    // anything else reads or draws the terminal area's pixels.
    void flushDrawing() { m_view.flush(); }
    // Redraws the whole area from the buffer (after a window covered it).
    void repaintTerminal();

    // --- Cursor mark and blink ---
    void showCursor();
    void hideCursor() {
        if (m_mark.shown())
            m_mark.hide();
    }
    void restartBlink();
    void restartBlink(uint32_t biosTicks);
    // Shown for ticks 0..6 after a restart, hidden (and the online time
    // refreshed) for 7..12, then the cycle restarts.
    void blinkStep();
    // The same with the tick count already read (a busy main loop reads it
    // once per pass).
    void blinkStep(uint32_t biosTicks);
    // After a blinkStep at the count `biosTicks`: how many ticks on the
    // next blinkStep can first change what is drawn (the mark's next phase,
    // the cycle's restart, and in the hidden phase the online time's next
    // minute); steps before then would draw nothing new. At least 1.
    uint32_t quietTicks(uint32_t biosTicks) const;
    bool cursorShown() const { return m_mark.shown(); }

    // --- Status area ---
    // Rate and framing as the serial side reads them back from the UART;
    // without a port the items are blanked.
    void showLineSettings(const std::optional<serial::LineSettings>& settings);
    OnlineState& onlineState() { return m_online; }
    void showOnline();
    void updateOnlineTime();
    void showConnect();
    void showDisconnect();
    // The figure's pose while a carrier lasts, on a frame just redrawn.
    void showOnPhone();
    // The main frame redraws the badge while this is set.
    bool badgeShown() const { return m_status.badgeShown(); }

private:
    // No hooks watch the bytes and the mark is down: the shortcuts of feed
    // give what step would.
    bool quiet() const { return !m_hooks->watchesBytes() && !m_mark.shown(); }
    // While quiet: a text byte outside a sequence is stored, and a byte that
    // only opens or extends a sequence is kept; false for any other byte
    // (and for a text stop of the hooks, which the matcher must see).
    bool takeQuietly(uint8_t byte) {
        if (byte > Escape && !m_escape.open() && !m_hooks->stopsText(byte)) {
            storeChar(byte);
            return true;
        }
        return m_escape.keep(byte);
    }
    // One byte through the whole state machine: the log, an open sequence,
    // an autostart match in progress, then the byte by its value.
    void step(uint8_t byte);
    // Stores the text from p up to the first byte that is not text (or is
    // a text stop of the hooks), with wrap and scroll; returns where it
    // stopped. Only while quiet and no sequence is open.
    const uint8_t* storeText(const uint8_t* p, const uint8_t* end);
    // putChar once the mark is down.
    void storeChar(uint8_t byte) {
        const int row = std::min<int>(m_state.cursorRow, LastRow);
        const int column = std::min<int>(m_state.cursorColumn, LastColumn);
        // Built in a register and stored once: reading back a cell just
        // written field by field stalls the store forwarding.
        const ScreenCell cell{byte, cellAttribute(m_state.background, m_state.foreground)};
        m_screen.at(row, column) = cell;
        m_view.queueCell(row, column);
        if (column < LastColumn) {
            m_state.cursorColumn = static_cast<uint16_t>(column + 1);
            return;
        }
        m_state.cursorColumn = 0;
        lineFeed();
    }
    // A byte outside any sequence or match.
    void handleNormal(uint8_t byte);
    void backspace();
    void tab();
    // A byte of an open sequence (or the ESC that opens one).
    void escapeByte(uint8_t byte);
    void runCommand(uint8_t finalByte, Parameters p);
    // quietTicks within one day's count.
    uint32_t blinkQuietTicks(uint32_t biosTicks) const;

    // The escape commands, one each. A command whose parameters do not fit
    // its narrow rules is ignored.
    void cursorUp(Parameters p);        // ESC [ n A
    void cursorDown(Parameters p);      // ESC [ n B
    void cursorForward(Parameters p);   // ESC [ n C
    void cursorBack(Parameters p);      // ESC [ n D
    void cursorPosition(Parameters p);  // ESC [ row ; column H (or f)
    void saveCursor();                  // ESC [ s
    void restoreCursor();               // ESC [ u
    void showHostBadge();               // ESC [ 25 s
    void eraseDisplay(Parameters p);    // ESC [ 2 J, the whole screen only
    void eraseLine(Parameters p);       // ESC [ K, to the end of the line only
    void selectColours(Parameters p);   // ESC [ n ; ... m
    void statusReport(Parameters p);    // ESC [ 6 n, answered with the cursor position
    // Hide the mark, move, restart the blink and show it at once.
    void hideMoveShow(int row, int column);

    const pc::Clock& m_clock;
    TerminalHooks m_noHooks;
    TerminalHooks* m_hooks = &m_noHooks;

    TerminalScreen m_screen;
    TerminalState m_state;
    EscapeSequence m_escape;
    TerminalView m_view;
    CursorMark m_mark;
    uint32_t m_blinkReference = 0;
    StatusLine m_status;
    OnlineState m_online;
};

}  // namespace terminal
