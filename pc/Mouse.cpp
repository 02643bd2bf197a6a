/*
 * Keeps one mouse state that the host writes and the program reads, all under m_mutex. hostMoveTo
 * and hostButton record position, held buttons and pending event bits; state and pressData answer
 * polls, and deliverEvents hands the bits to the handler. A new press waits in m_unseenPresses,
 * moves to m_seenPresses once read, and is dropped by the next deliverEvents. Functions ending in
 * Locked expect the caller to hold the mutex, which is not recursive.
 */
#include "pc/Mouse.h"

#include <algorithm>

namespace pc {

uint16_t Mouse::reset() {
    std::lock_guard lock(m_mutex);
    if (!m_installed) {
        return 0;
    }
    m_minX = 0;
    m_maxX = 639;
    m_minY = 0;
    m_maxY = 479;
    m_state.x = 320;
    m_state.y = 240;
    m_pressCount[0] = m_pressCount[1] = 0;
    m_unseenPresses = 0;
    m_seenPresses = 0;
    m_mask = 0;
    m_handler = nullptr;
    m_pendingEvents = 0;
    return 2;
}

MouseState Mouse::reportedLocked() const {
    MouseState reported = m_state;
    reported.buttons = static_cast<uint16_t>(reported.buttons | m_unseenPresses | m_seenPresses);
    return reported;
}

// If left goes down and up before a poll, m_state.buttons is 0 but m_unseenPresses is 1, so this
// reports 1. Further reads still report 1 until deliverEvents clears m_seenPresses.
MouseState Mouse::state() {
    std::lock_guard lock(m_mutex);
    const MouseState reported = reportedLocked();
    m_seenPresses = static_cast<uint16_t>(m_seenPresses | m_unseenPresses);
    m_unseenPresses = 0;
    noteDeliveryDueLocked();
    return reported;
}

void Mouse::setPosition(int x, int y) {
    std::lock_guard lock(m_mutex);
    m_state.x = x;
    m_state.y = y;
    clampLocked();
}

MousePressData Mouse::pressData(uint16_t button) {
    std::lock_guard lock(m_mutex);
    MousePressData data;
    data.buttons = reportedLocked().buttons;
    if (button > 1) {
        return data;
    }
    // Button 1 gives mask 0x02, the right button's bit. Only that press becomes seen; an unread
    // press of the other button stays unseen.
    const auto asked = static_cast<uint16_t>(1u << button);
    m_seenPresses = static_cast<uint16_t>(m_seenPresses | (m_unseenPresses & asked));
    m_unseenPresses = static_cast<uint16_t>(m_unseenPresses & ~asked);
    noteDeliveryDueLocked();
    data.count = m_pressCount[button];
    data.x = m_pressX[button];
    data.y = m_pressY[button];
    m_pressCount[button] = 0;
    return data;
}

void Mouse::setHorizontalRange(int minX, int maxX) {
    std::lock_guard lock(m_mutex);
    // Swapped bounds are put in order because std::clamp requires the lower one first.
    m_minX = std::min(minX, maxX);
    m_maxX = std::max(minX, maxX);
    clampLocked();
}

void Mouse::setVerticalRange(int minY, int maxY) {
    std::lock_guard lock(m_mutex);
    m_minY = std::min(minY, maxY);
    m_maxY = std::max(minY, maxY);
    clampLocked();
}

void Mouse::setEventHandler(uint16_t mask, EventHandler handler) {
    std::lock_guard lock(m_mutex);
    m_mask = mask;
    m_handler = std::move(handler);
    m_pendingEvents = 0;
}

void Mouse::hostMoveTo(int x, int y) {
    std::lock_guard lock(m_mutex);
    if (!m_installed) {
        return;
    }
    const int oldX = m_state.x, oldY = m_state.y;
    m_state.x = x;
    m_state.y = y;
    clampLocked();
    if (m_state.x != oldX || m_state.y != oldY) {
        m_pendingEvents |= MouseEvent::Moved;
        noteDeliveryDueLocked();
    }
}

void Mouse::hostButton(uint16_t button, bool down) {
    std::lock_guard lock(m_mutex);
    if (!m_installed) {
        return;
    }
    const int index = button == MouseButton::Left ? 0 : 1;
    const bool wasDown = (m_state.buttons & button) != 0;
    // Only a real change counts: a repeated down adds no press and raises no event.
    if (down && !wasDown) {
        m_state.buttons = static_cast<uint16_t>(m_state.buttons | button);
        m_unseenPresses = static_cast<uint16_t>(m_unseenPresses | button);
        ++m_pressCount[index];
        m_pressX[index] = m_state.x;
        m_pressY[index] = m_state.y;
        m_pendingEvents |= index == 0 ? MouseEvent::LeftPressed : MouseEvent::RightPressed;
    } else if (!down && wasDown) {
        m_state.buttons = static_cast<uint16_t>(m_state.buttons & ~button);
        m_pendingEvents |= index == 0 ? MouseEvent::LeftReleased : MouseEvent::RightReleased;
    }
    noteDeliveryDueLocked();
}

void Mouse::noteDeliveryDueLocked() {
    if (m_seenPresses != 0 || m_pendingEvents != 0) {
        m_deliveryDue.store(true, std::memory_order_release);
    }
}

void Mouse::deliverEvents() {
    EventHandler handler;
    uint16_t events = 0;
    MouseState snapshot;
    if (!m_deliveryDue.load(std::memory_order_acquire)) {
        return;  // no events and no presses held since the last call
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared under the lock that setters also hold, so an event noted later sets the flag
        // again and is not lost.
        m_deliveryDue.store(false, std::memory_order_relaxed);
        m_seenPresses = 0;
        // Events outside the mask are discarded here, not saved for a handler set later.
        events = static_cast<uint16_t>(m_pendingEvents & m_mask);
        m_pendingEvents = 0;
        if (events == 0 || !m_handler || m_inHandler) {
            return;
        }
        // The handler is copied and then called with the lock released, so it may call back into
        // this object without deadlock. m_inHandler keeps a nested deliverEvents from entering it
        // again.
        handler = m_handler;
        snapshot = reportedLocked();  // the handler's look does not use up an unseen press
        m_inHandler = true;
    }
    handler(events, snapshot);
    std::lock_guard lock(m_mutex);
    m_inHandler = false;
}

void Mouse::clampLocked() {
    m_state.x = std::clamp(m_state.x, m_minX, m_maxX);
    m_state.y = std::clamp(m_state.y, m_minY, m_maxY);
}

}  // namespace pc
