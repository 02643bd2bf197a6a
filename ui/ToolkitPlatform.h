#pragma once
// What the toolkit uses of the virtual PC: the devices it programs directly
// and the waiting calls that keep the host serviced. The program hands it a
// MachinePlatform; tests may build one over bare devices with a virtual clock.

#include <chrono>
#include <optional>

#include "pc/Clock.h"
#include "pc/Keyboard.h"
#include "pc/Mouse.h"
#include "pc/PortBus.h"
#include "pc/Vga.h"

namespace pc {
class Machine;
}

namespace ui {

class ToolkitPlatform {
public:
    virtual ~ToolkitPlatform() = default;

    virtual pc::Vga& vga() = 0;
    virtual pc::Keyboard& keyboard() = 0;
    virtual pc::Mouse& mouse() = 0;
    virtual pc::PortBus& ports() = 0;
    virtual const pc::Clock& clock() = 0;

    // INT 16h function 01h then 00h: the next key if one waits. Also runs the
    // mouse event handler, so the pointer follows the mouse while polling.
    virtual std::optional<pc::KeyEntry> pollKey() = 0;
    // INT 16h function 00h: waits for a key.
    virtual pc::KeyEntry readKey() = 0;
    // INT 16h function 01h alone: the next key, left in the buffer. Idle,
    // it waits as pollKey does (until the next tick, or as quietFor said);
    // a platform without such a wait pauses briefly instead.
    virtual std::optional<pc::KeyEntry> peekKey() {
        sleepFor(std::chrono::milliseconds(10));
        return keyboard().peek();
    }
    // Nothing the caller polls changes by time alone before the tick count
    // has moved `ticks` on from `seenTick`, a count it read: the next key
    // poll, when nothing happens, may sleep until then rather than until
    // the next tick (pc::Machine::quietFor); none: work waits, the poll
    // does not sleep.
    virtual void quietFor(uint32_t /*seenTick*/, uint32_t /*ticks*/) {}
    // Waits while servicing the host.
    virtual void sleepFor(pc::Clock::Duration duration) = 0;
    // How long the call on the port at `portAddress` has lasted when its
    // modem says so (a call kept up from an earlier run); none otherwise.
    virtual std::optional<std::chrono::seconds> callAge(uint16_t /*portAddress*/) {
        return std::nullopt;
    }
};

// The program's platform: every call goes to the machine.
class MachinePlatform final : public ToolkitPlatform {
public:
    explicit MachinePlatform(pc::Machine& machine) : m_machine(machine) {}

    pc::Vga& vga() override;
    pc::Keyboard& keyboard() override;
    pc::Mouse& mouse() override;
    pc::PortBus& ports() override;
    const pc::Clock& clock() override;
    std::optional<pc::KeyEntry> pollKey() override;
    pc::KeyEntry readKey() override;
    std::optional<pc::KeyEntry> peekKey() override;
    void quietFor(uint32_t seenTick, uint32_t ticks) override;
    void sleepFor(pc::Clock::Duration duration) override;
    std::optional<std::chrono::seconds> callAge(uint16_t portAddress) override;

private:
    pc::Machine& m_machine;
};

}  // namespace ui
