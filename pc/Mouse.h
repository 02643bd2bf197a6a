#pragma once
// INT 33h mouse driver in 640 x 480 coordinates: reset (0), position and
// buttons (3), set position (4), press data with counts since the last call
// (5), horizontal and vertical ranges (7, 8) and the event handler (0Ch).
// The host feeds movements and button changes; the event handler is called
// by Machine::service() on the program's own thread, never while the program
// is inside its own drawing.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pc {

namespace MouseButton {
inline constexpr uint16_t Left = 0x01;
inline constexpr uint16_t Right = 0x02;
}  // namespace MouseButton

struct MouseState {
    int x = 0, y = 0;
    uint16_t buttons = 0;
};

struct MousePressData {
    uint16_t buttons = 0;  // buttons down now
    uint16_t count = 0;    // presses of the asked button since the last call
    int x = 0, y = 0;      // where the last of those presses happened
};

// Event mask bits of function 0Ch.
namespace MouseEvent {
inline constexpr uint16_t Moved = 0x01;
inline constexpr uint16_t LeftPressed = 0x02;
inline constexpr uint16_t LeftReleased = 0x04;
inline constexpr uint16_t RightPressed = 0x08;
inline constexpr uint16_t RightReleased = 0x10;
}  // namespace MouseEvent

class Mouse {
public:
    using EventHandler = std::function<void(uint16_t events, const MouseState&)>;

    explicit Mouse(bool installed = true) : m_installed(installed) {}

    // Function 0: 0 when no driver, else the number of buttons (2). Resets
    // position to the centre, ranges to the screen, handler removed.
    uint16_t reset();
    // Functions 3 and 5 report a press as held until the program has read it
    // and the next poll has begun (deliverEvents), so a press and release
    // that arrive together still show the button down for one poll: every
    // click counts once, however short.
    MouseState state();                              // function 3
    void setPosition(int x, int y);                  // function 4
    MousePressData pressData(uint16_t button);       // function 5 (button 0 left, 1 right)
    void setHorizontalRange(int minX, int maxX);     // function 7
    void setVerticalRange(int minY, int maxY);       // function 8
    void setEventHandler(uint16_t mask, EventHandler handler);  // function 0Ch

    // Host side: movement to an absolute screen position (clamped to the
    // ranges) and button changes.
    void hostMoveTo(int x, int y);
    void hostButton(uint16_t button, bool down);

    // Calls the event handler for events gathered since the last call. Runs
    // once per poll; presses the program has already seen stop being held.
    void deliverEvents();

    bool installed() const { return m_installed; }

private:
    void clampLocked();
    void noteDeliveryDueLocked();

    mutable std::mutex m_mutex;
    bool m_installed;
    MouseState reportedLocked() const;

    MouseState m_state;            // position and the buttons the host holds down now
    uint16_t m_unseenPresses = 0;  // pressed since the program last read the buttons
    uint16_t m_seenPresses = 0;    // read as down in this poll, held until the next one
    int m_minX = 0, m_maxX = 639, m_minY = 0, m_maxY = 479;
    uint16_t m_pressCount[2] = {0, 0};
    int m_pressX[2] = {0, 0}, m_pressY[2] = {0, 0};
    uint16_t m_mask = 0;
    EventHandler m_handler;
    uint16_t m_pendingEvents = 0;
    bool m_inHandler = false;
    // Set under the lock whenever deliverEvents has something to do (events
    // gathered, presses seen): the poll on every pass of a busy loop then
    // takes no lock.
    std::atomic<bool> m_deliveryDue{false};
};

}  // namespace pc
