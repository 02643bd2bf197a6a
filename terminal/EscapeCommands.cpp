// The escape commands the terminal carries out; every other sequence has
// already been swallowed by EscapeSequence.
#include <algorithm>
#include <array>

#include "terminal/Terminal.h"

namespace terminal {

namespace {

constexpr std::array<uint8_t, 1> ClearAll{'2'};
constexpr std::array<uint8_t, 2> BadgeRequest{'2', '5'};
constexpr std::array<uint8_t, 1> ReportRequest{'6'};

// Stored foreground per ANSI colour 0..7; a background is 15 minus the entry.
constexpr std::array<uint8_t, 8> AnsiColours{15, 11, 13, 9, 14, 10, 12, 8};
constexpr uint8_t BrightStep = 8;

// Decimal without leading zeros; n is 1..99 here.
size_t putNumber(std::array<uint8_t, 8>& out, size_t at, int n) {
    if (n >= 10)
        out[at++] = static_cast<uint8_t>('0' + n / 10);
    out[at++] = static_cast<uint8_t>('0' + n % 10);
    return at;
}

}  // namespace

void Terminal::escapeByte(uint8_t byte) {
    if (m_escape.keep(byte))
        return;
    // Colours, a third of all sequences, straight from the collected bytes:
    // they change only the state, so nothing can feed in between.
    if (byte == 'm' && m_escape.inBody()) {
        selectColours(m_escape.body());
        m_escape.close();
        return;
    }
    const EscapeStep step = m_escape.take(byte);
    switch (step.outcome) {
        case EscapeOutcome::Pending:
        case EscapeOutcome::Dropped:
            return;
        case EscapeOutcome::ShowEscape:
            putChar(Escape);
            return;
        case EscapeOutcome::Reprocess:
            handleNormal(byte);
            return;
        case EscapeOutcome::Command:
            runCommand(step.finalByte, step.parameters());
            return;
    }
}

// Every command but the colours, which escapeByte has already applied.
void Terminal::runCommand(uint8_t finalByte, Parameters p) {
    switch (finalByte) {
        case 'A':
            cursorUp(p);
            return;
        case 'B':
            cursorDown(p);
            return;
        case 'C':
            cursorForward(p);
            return;
        case 'D':
            cursorBack(p);
            return;
        case 'H':
        case 'f':
            cursorPosition(p);
            return;
        case 's':
            if (p.empty())
                saveCursor();
            else if (parametersAre(p, BadgeRequest))
                showHostBadge();
            return;
        case 'u':
            if (p.empty())
                restoreCursor();
            return;
        case 'J':
            eraseDisplay(p);
            return;
        case 'K':
            eraseLine(p);
            return;
        case 'n':
            statusReport(p);
            return;
    }
}

void Terminal::hideMoveShow(int row, int column) {
    hideCursor();
    m_state.cursorRow = static_cast<uint16_t>(std::clamp(row, 0, LastRow));
    m_state.cursorColumn = static_cast<uint16_t>(std::clamp(column, 0, LastColumn));
    restartBlink();
    blinkStep();
}

// Up n rows, stopping at the top.
void Terminal::cursorUp(Parameters p) {
    if (const auto n = movementCount(p))
        hideMoveShow(m_state.cursorRow - *n, m_state.cursorColumn);
}

// Down n rows, stopping at the bottom.
void Terminal::cursorDown(Parameters p) {
    if (const auto n = movementCount(p))
        hideMoveShow(m_state.cursorRow + *n, m_state.cursorColumn);
}

// Right n columns, stopping at the last.
void Terminal::cursorForward(Parameters p) {
    if (const auto n = movementCount(p))
        hideMoveShow(m_state.cursorRow, m_state.cursorColumn + *n);
}

// Left n columns, stopping at the first.
void Terminal::cursorBack(Parameters p) {
    if (const auto n = movementCount(p))
        hideMoveShow(m_state.cursorRow, m_state.cursorColumn - *n);
}

// To the given row and column, each counted from 1.
void Terminal::cursorPosition(Parameters p) {
    if (const auto target = cursorTarget(p))
        hideMoveShow(target->row, target->column);
}

// Remembers the cursor position for restoreCursor.
void Terminal::saveCursor() {
    m_state.savedRow = m_state.cursorRow;
    m_state.savedColumn = m_state.cursorColumn;
}

// Back to the saved position, (0, 0) before any save.
void Terminal::restoreCursor() {
    hideMoveShow(m_state.savedRow, m_state.savedColumn);
}

// Draws the host's badge in the status area until the carrier goes.
void Terminal::showHostBadge() {
    m_view.flush();
    m_status.drawHostBadge();
}

// Clears the whole screen and homes the cursor; other forms are ignored.
void Terminal::eraseDisplay(Parameters p) {
    if (parametersAre(p, ClearAll))
        clearScreen();
}

// Blanks the cursor's row from the cursor on; other forms are ignored.
void Terminal::eraseLine(Parameters p) {
    if (p.empty())
        eraseToEndOfLine();
}

// Applies up to six colour values in order: reset, bold, foreground, background.
void Terminal::selectColours(Parameters p) {
    const auto list = sgrList(p);
    if (!list)
        return;
    // Each value is applied without a branch on it, for the same reason
    // the list is read without one.
    uint8_t foreground = m_state.foreground;
    uint8_t background = m_state.background;
    bool bold = m_state.bold;
    for (uint8_t i = 0; i < list->count; ++i) {
        const uint8_t value = list->value(i);
        const bool reset = value == 0;
        const bool brighten = value == 1;
        const auto foregroundIndex = static_cast<uint8_t>(value - 30);
        const auto backgroundIndex = static_cast<uint8_t>(value - 40);
        foreground = reset ? DefaultForeground : foreground;
        background = reset ? uint8_t{0} : background;
        bold = !reset && bold;
        // The stored form of a normal colour is 8..15; its bright variant is 8 lower.
        foreground = brighten && !bold && foreground >= BrightStep
                         ? static_cast<uint8_t>(foreground - BrightStep)
                         : foreground;
        bold = bold || brighten;
        const uint8_t stored = AnsiColours[foregroundIndex & 7];
        foreground = foregroundIndex < 8 ? static_cast<uint8_t>(bold ? stored - BrightStep : stored)
                                         : foreground;
        background = backgroundIndex < 8
                         ? static_cast<uint8_t>(15 - AnsiColours[backgroundIndex & 7])
                         : background;
    }
    m_state.foreground = foreground;
    m_state.background = background;
    m_state.bold = bold;
}

// Sends ESC [ row ; column R for the cursor, unless the send queue is full.
void Terminal::statusReport(Parameters p) {
    if (!parametersAre(p, ReportRequest) || m_hooks->txQueueCount() > ReportQueueLimit)
        return;
    std::array<uint8_t, 8> report{};
    size_t length = 0;
    report[length++] = Escape;
    report[length++] = '[';
    length = putNumber(report, length, std::min<int>(m_state.cursorRow, LastRow) + 1);
    report[length++] = ';';
    length = putNumber(report, length, std::min<int>(m_state.cursorColumn, LastColumn) + 1);
    report[length++] = 'R';
    // Bytes that arrive while the report goes out stay queued until it is sent.
    const bool live = m_hooks->terminalLive();
    m_hooks->setTerminalLive(false);
    m_hooks->sendModemString(std::span<const uint8_t>(report.data(), length));
    m_hooks->setTerminalLive(live);
}

}  // namespace terminal
