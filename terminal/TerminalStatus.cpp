// Cursor blink and the connection items of the status area.
#include <algorithm>

#include "terminal/Terminal.h"
#include "terminal/TerminalGeometry.h"

namespace terminal {

namespace {

constexpr uint16_t LastShownTick = 6;
constexpr uint16_t LastHiddenTick = 12;

}  // namespace

void Terminal::showCursor() {
    if (m_mark.shown())
        return;
    // The mark saves the pixels under it, so they must be the cell's own.
    // The cursor normally stands just past the pending run, so this is rare.
    const int row = std::min<int>(m_state.cursorRow, LastRow);
    const int column = std::min<int>(m_state.cursorColumn, LastColumn);
    if (m_view.pending(row, column))
        m_view.flush();
    const uint8_t shown = static_cast<uint8_t>(15 - (m_state.foreground & 0x0F));
    m_mark.show(row, column, shown);
}

void Terminal::restartBlink() { restartBlink(m_clock.biosTicks()); }

void Terminal::restartBlink(uint32_t biosTicks) { m_blinkReference = biosTicks; }

void Terminal::blinkStep() { blinkStep(m_clock.biosTicks()); }

void Terminal::blinkStep(uint32_t biosTicks) {
    const uint32_t now = biosTicks;
    // As a 16-bit difference a midnight wrap of the tick count only
    // restarts the cycle.
    const auto elapsed = static_cast<uint16_t>(now - m_blinkReference);
    if (elapsed > LastHiddenTick) {
        m_blinkReference = now;
    } else if (elapsed > LastShownTick) {
        updateOnlineTime();
        hideCursor();
    } else {
        showCursor();
    }
}

uint32_t Terminal::quietTicks(uint32_t biosTicks) const {
    // At midnight the count starts again from 0, and the cycle with it.
    const uint32_t midnight = pc::TicksPerDay - std::min(biosTicks, pc::TicksPerDay - 1);
    return std::min(midnight, blinkQuietTicks(biosTicks));
}

uint32_t Terminal::blinkQuietTicks(uint32_t biosTicks) const {
    const auto elapsed = static_cast<uint16_t>(biosTicks - m_blinkReference);
    if (elapsed <= LastShownTick) {
        // A mark taken down meanwhile is shown again by the next step.
        return m_mark.shown() ? LastShownTick + 1u - elapsed : 1u;
    }
    if (elapsed > LastHiddenTick || m_mark.shown()) {
        return 1;
    }
    const uint32_t restart = LastHiddenTick + 1u - elapsed;
    if (!m_online.online) {
        return restart;
    }
    // The hidden phase redraws the online time, hours and minutes: it
    // changes when the next whole minute of the call begins. The reading
    // is to the hundredth below; taking the hundredth above makes the time
    // left short rather than long, so the step comes at that minute's tick
    // or just before it, never after.
    const pc::DosTime time = m_clock.time();
    const uint32_t now = secondsSinceMidnight(time);
    const uint32_t start = m_online.startSeconds % SecondsPerDay;
    const uint32_t call = (now + SecondsPerDay - start) % SecondsPerDay;
    const double left = static_cast<double>(60 - call % 60) - (time.hundredths + 1) / 100.0;
    const auto minute = static_cast<uint32_t>(std::max(0.0, left * pc::TicksPerSecond));
    return std::clamp<uint32_t>(minute, 1u, restart);
}

void Terminal::showLineSettings(const std::optional<serial::LineSettings>& settings) {
    m_view.flush();
    if (settings)
        m_status.drawLineSettings(*settings);
    else
        m_status.clearLineSettings();
}

void Terminal::showOnline() {
    m_view.flush();
    m_status.drawOnlineText();
    updateOnlineTime();
}

void Terminal::updateOnlineTime() {
    if (!m_online.online)
        return;
    const uint32_t now = secondsSinceMidnight(m_clock.time());
    const uint32_t start = m_online.startSeconds % SecondsPerDay;
    const uint32_t elapsed = now >= start ? now - start : now + SecondsPerDay - start;
    m_status.drawOnlineTime(elapsed);
}

void Terminal::showConnect() {
    m_view.flush();
    showOnline();
    m_status.drawFigure(Figure::HandOnPhone);
    m_hooks->runningPause();
    m_status.drawFigure(Figure::OnPhone);
}

void Terminal::showOnPhone() {
    m_view.flush();
    m_status.drawFigure(Figure::OnPhone);
}

void Terminal::showDisconnect() {
    m_view.flush();
    m_status.clearOnline();
    m_status.drawFigure(Figure::HandOnPhone);
    m_status.removeHostBadge();
    m_hooks->runningPause();
    m_status.drawFigure(Figure::Idle);
}

}  // namespace terminal
