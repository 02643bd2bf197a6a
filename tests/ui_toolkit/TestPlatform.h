#pragma once
// A toolkit platform over the real virtual-PC devices with a virtual clock.
// Input is a script of keys and mouse actions; one action is applied per
// key poll, and only once the keyboard buffer is empty, so keys and clicks
// arrive in script order as a user would make them.

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "pc/Clock.h"
#include "pc/Keyboard.h"
#include "pc/Mouse.h"
#include "pc/PortBus.h"
#include "pc/Speaker.h"
#include "pc/Vga.h"
#include "ui/ToolkitPlatform.h"

namespace ui::test {

inline constexpr pc::KeyEntry Enter{0x0D, 0x1C};
inline constexpr pc::KeyEntry Esc{0x1B, 0x01};
inline constexpr pc::KeyEntry Backspace{0x08, 0x0E};
inline constexpr pc::KeyEntry Tab{0x09, 0x0F};
inline constexpr pc::KeyEntry Up{0x00, 0x48};
inline constexpr pc::KeyEntry Down{0x00, 0x50};
inline constexpr pc::KeyEntry Left{0x00, 0x4B};
inline constexpr pc::KeyEntry Right{0x00, 0x4D};
inline constexpr pc::KeyEntry Home{0x00, 0x47};
inline constexpr pc::KeyEntry End{0x00, 0x4F};
inline constexpr pc::KeyEntry PageUp{0x00, 0x49};
inline constexpr pc::KeyEntry PageDown{0x00, 0x51};
inline constexpr pc::KeyEntry Delete{0x00, 0x53};
inline constexpr pc::KeyEntry F1{0x00, 0x3B};
inline constexpr pc::KeyEntry GreyRight{0xE0, 0x4D};

inline pc::KeyEntry ch(char c) { return pc::KeyEntry{static_cast<uint8_t>(c), 0x10}; }

class TestPlatform final : public ToolkitPlatform {
public:
    explicit TestPlatform(bool mouseInstalled = true)
        : m_clock(pc::Clock::Mode::Virtual), m_mouse(mouseInstalled), m_speaker(m_clock) {
        m_ports.attach(0x42, 2, m_speaker);
        m_ports.attach(0x61, 1, m_speaker);
        m_vga.setMode(pc::VideoMode::Graphics640x480);
    }

    pc::Vga& vga() override { return m_vga; }
    const pc::Vga& vga() const { return m_vga; }
    pc::Keyboard& keyboard() override { return m_keyboard; }
    pc::Mouse& mouse() override { return m_mouse; }
    pc::PortBus& ports() override { return m_ports; }
    const pc::Clock& clock() override { return m_clock; }
    pc::Clock& virtualClock() { return m_clock; }
    pc::Speaker& speaker() { return m_speaker; }

    std::optional<pc::KeyEntry> pollKey() override {
        poll();
        return m_keyboard.take();
    }

    // As pollKey, the key left in the buffer.
    std::optional<pc::KeyEntry> peekKey() override {
        poll();
        return m_keyboard.peek();
    }

    pc::KeyEntry readKey() override {
        for (;;) {
            if (auto key = pollKey()) return *key;
        }
    }

    void sleepFor(pc::Clock::Duration duration) override {
        if (onSleep) onSleep();
        m_clock.advance(duration);
        m_slept += duration;
    }
    // Recorded only: the polls here never sleep.
    void quietFor(uint32_t seenTick, uint32_t ticks) override { quiets.push_back({seenTick, ticks, m_polls}); }

    // What a loop said before a key poll: the count it read, the ticks
    // until anything it polls changes, and the polls made before it.
    struct Quiet {
        uint32_t seenTick, ticks;
        uint64_t pollsBefore;
    };
    std::vector<Quiet> quiets;

    // Script building.
    TestPlatform& key(pc::KeyEntry k) { return push({Action::Kind::Key, k}); }
    TestPlatform& keys(std::string_view text) {
        for (char c : text) key(ch(c));
        return *this;
    }
    TestPlatform& moveTo(int x, int y) { return push({Action::Kind::Move, {}, x, y}); }
    TestPlatform& press(uint16_t button) { return push({Action::Kind::Press, {}, 0, 0, button}); }
    TestPlatform& release(uint16_t button) { return push({Action::Kind::Release, {}, 0, 0, button}); }
    // A left click that is still held for the next polls, then released.
    TestPlatform& clickAt(int x, int y, uint16_t button = pc::MouseButton::Left) {
        moveTo(x, y).press(button).idle(2);
        return release(button);
    }
    TestPlatform& idle(int polls) {
        for (int i = 0; i < polls; ++i) push({Action::Kind::Idle});
        return *this;
    }

    // Called at every key poll, to watch the screen while a loop runs; and
    // at every sleep, before the clock moves.
    std::function<void()> onPoll;
    std::function<void()> onSleep;

    bool scriptDone() const { return m_script.empty(); }
    size_t scriptRemaining() const { return m_script.size(); }
    // Set when a loop kept polling after the script ran out; it was then
    // ended with Esc and Enter so the test fails instead of hanging.
    bool starved() const { return m_starved; }
    uint64_t polls() const { return m_polls; }
    pc::Clock::Duration slept() const { return m_slept; }

private:
    struct Action {
        enum class Kind : uint8_t { Key, Move, Press, Release, Idle } kind;
        pc::KeyEntry key{};
        int x = 0, y = 0;
        uint16_t button = 0;
    };
    static constexpr int StarvedPolls = 200000;

    TestPlatform& push(Action a) {
        m_script.push_back(a);
        return *this;
    }

    // One poll's time and scripted input: a millisecond, then the next
    // scripted step when no key waits, then the mouse's events.
    void poll() {
        m_clock.advance(std::chrono::milliseconds(1));
        ++m_polls;
        if (onPoll) {
            onPoll();
        }
        if (!m_keyboard.peek()) {
            applyNext();
        }
        m_mouse.deliverEvents();
    }

    void applyNext() {
        if (m_script.empty()) {
            if (++m_idlePolls > StarvedPolls) {
                m_starved = true;
                m_keyboard.push(Esc);
                m_keyboard.push(Enter);
                m_idlePolls = 0;
            }
            return;
        }
        m_idlePolls = 0;
        const Action a = m_script.front();
        m_script.pop_front();
        switch (a.kind) {
            case Action::Kind::Key:
                m_keyboard.push(a.key);
                break;
            case Action::Kind::Move:
                m_mouse.hostMoveTo(a.x, a.y);
                break;
            case Action::Kind::Press:
                m_mouse.hostButton(a.button, true);
                break;
            case Action::Kind::Release:
                m_mouse.hostButton(a.button, false);
                break;
            case Action::Kind::Idle:
                break;
        }
    }

    pc::Clock m_clock;
    pc::Vga m_vga;
    pc::Keyboard m_keyboard;
    pc::Mouse m_mouse;
    pc::PortBus m_ports;
    pc::Speaker m_speaker;
    std::deque<Action> m_script;
    int m_idlePolls = 0;
    bool m_starved = false;
    uint64_t m_polls = 0;
    pc::Clock::Duration m_slept{0};
};

// A copy of the four visible planes, for "exactly as before" checks.
struct PlaneSnapshot {
    std::array<std::array<uint8_t, pc::VisiblePlaneBytes>, 4> planes{};
    static PlaneSnapshot of(const pc::Vga& vga) {
        PlaneSnapshot s;
        for (int p = 0; p < 4; ++p) {
            vga.readPlane(p, 0, s.planes[static_cast<size_t>(p)]);
        }
        return s;
    }
    bool operator==(const PlaneSnapshot&) const = default;
};

// Colour index of one pixel.
inline int pixelColour(const pc::Vga& vga, int x, int y) {
    const size_t offset = static_cast<size_t>(y * 80 + x / 8);
    const int bit = 7 - x % 8;
    int colour = 0;
    for (int p = 0; p < 4; ++p) {
        colour |= ((vga.plane(p)[offset] >> bit) & 1) << p;
    }
    return colour;
}

// Fills the screen with a pattern every plane differs in, so restores show.
inline void paintPattern(pc::Vga& vga) {
    for (int p = 0; p < 4; ++p) {
        for (size_t i = 0; i < pc::VisiblePlaneBytes; ++i) {
            vga.plane(p)[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(p) * 61 + (i >> 5)) & 0xFF);
        }
    }
}

}  // namespace ui::test
