/*
 * Draws the icon for the current state, then moves the state on, so A and B alternate once per
 * call, not by time. Off stays until setState changes it.
 */
#include "ui/HandsetIndicator.h"

#include "ui/Pictures.h"

namespace ui {

void HandsetIndicator::stepHandsetIndicator(Display& display) {
    switch (m_state) {
    case HandsetState::Off:
        display.setPen(ErasePen);
        display.fillRect(HandsetY, HandsetCol, HandsetWidthBytes, HandsetHeightRows);
        break;
    case HandsetState::A:
        display.drawPicture(HandsetY, HandsetCol, picture(PictureId::HandsetA));
        if (!m_hold) m_state = HandsetState::B;
        break;
    case HandsetState::B:
        display.drawPicture(HandsetY, HandsetCol, picture(PictureId::HandsetB));
        if (!m_hold) m_state = HandsetState::A;
        break;
    }
}

void HandsetIndicator::redrawHeld(Display& display) {
    const bool wasHeld = m_hold;
    // Borrows the flag for one step; the caller's own setting is put back after it.
    m_hold = true;
    stepHandsetIndicator(display);
    m_hold = wasHeld;
}

}  // namespace ui
