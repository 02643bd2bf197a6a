#pragma once
// The connection items of the status area above the frame line: the line
// settings, the online time with "Online", the figure of the connect and
// disconnect animations, and the host badge.

#include <cstdint>

#include "serial/LineSettings.h"
#include "ui/Display.h"
#include "ui/HandsetIndicator.h"

namespace terminal {

enum class Figure : uint8_t {
    HandOnPhone,  // first pose of both animations
    OnPhone,      // stays while the carrier lasts
    Idle,         // mascot and telephone of the freshly drawn frame
};

class StatusLine {
public:
    StatusLine(ui::Display& display, ui::HandsetIndicator& handset)
        : m_display(display), m_handset(handset) {}

    // Rate, parity letter, data bits and stop bits.
    void drawLineSettings(const serial::LineSettings& settings);
    void clearLineSettings();

    void drawOnlineText();
    // hh:mm of the elapsed seconds; seconds are not shown.
    void drawOnlineTime(uint32_t elapsedSeconds);
    // Blanks the time and "Online".
    void clearOnline();

    // The figure at the top left, then the log-activity indicator redrawn
    // unchanged over it.
    void drawFigure(Figure figure);

    void drawHostBadge();
    void removeHostBadge();
    bool badgeShown() const { return m_badgeShown; }

private:
    void drawStatusText(int y, int column, const char* text, int length);

    ui::Display& m_display;
    ui::HandsetIndicator& m_handset;
    bool m_badgeShown = false;
};

}  // namespace terminal
