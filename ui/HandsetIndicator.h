#pragma once
// The log-activity indicator: a 16 x 10 handset icon at (y 2, col 7) that
// alternates between two pictures while the log file is flushed.

#include <cstdint>

#include "ui/Display.h"

namespace ui {

enum class HandsetState : uint8_t { Off, A, B };

inline constexpr int HandsetY = 2;
inline constexpr int HandsetCol = 7;
inline constexpr int HandsetWidthBytes = 2;
inline constexpr int HandsetHeightRows = 10;

class HandsetIndicator {
public:
    HandsetState state() const { return m_state; }
    void setState(HandsetState state) { m_state = state; }

    // While held, a step redraws the current icon without advancing.
    bool held() const { return m_hold; }
    void setHold(bool hold) { m_hold = hold; }

    // Off clears the cell to black; A and B draw their icon and, unless
    // held, advance to the other one.
    void stepHandsetIndicator(Display& display);

    // One step with the hold flag set for that step only (carrier watch and
    // transfer animations redraw the icon unchanged).
    void redrawHeld(Display& display);

private:
    HandsetState m_state = HandsetState::Off;
    bool m_hold = false;
};

}  // namespace ui
