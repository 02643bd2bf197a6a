/*
 * Forwards the toolkit's device access and waiting calls to the one machine it refers to, which
 * must outlive it. Only pollKey adds logic, joining a look and a read.
 */
#include "ui/ToolkitPlatform.h"

#include "pc/Machine.h"

namespace ui {

pc::Vga& MachinePlatform::vga() { return m_machine.vga(); }
pc::Keyboard& MachinePlatform::keyboard() { return m_machine.keyboard(); }
pc::Mouse& MachinePlatform::mouse() { return m_machine.mouse(); }
pc::PortBus& MachinePlatform::ports() { return m_machine.ports(); }
const pc::Clock& MachinePlatform::clock() { return m_machine.clock(); }

std::optional<pc::KeyEntry> MachinePlatform::pollKey() {
    // A key poll services the host too, which delivers mouse events.
    const std::optional<pc::KeyEntry> waiting = m_machine.pollKey();
    // Returning here keeps the poll from blocking, since readKey waits for a key when none is
    // there.
    if (!waiting) {
        return std::nullopt;
    }
    return m_machine.readKey();
}

pc::KeyEntry MachinePlatform::readKey() { return m_machine.readKey(); }

// Without the readKey that follows in pollKey, the key stays in the buffer for the next reader.
std::optional<pc::KeyEntry> MachinePlatform::peekKey() { return m_machine.pollKey(); }

void MachinePlatform::quietFor(uint32_t seenTick, uint32_t ticks) { m_machine.quietFor(seenTick, ticks); }

void MachinePlatform::sleepFor(pc::Clock::Duration duration) { m_machine.sleepFor(duration); }

std::optional<std::chrono::seconds> MachinePlatform::callAge(uint16_t portAddress) {
    return m_machine.callAge(portAddress);
}

}  // namespace ui
