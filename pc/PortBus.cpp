#include "pc/PortBus.h"

#include <algorithm>

namespace pc {

PortBus::PortBus() {
    rebuildTable();
}

void PortBus::attach(uint16_t first, uint16_t count, PortDevice& device) {
    m_ranges.push_back({first, count, &device});
    // The earlier claims win, so the new one only takes the ports nobody
    // holds: the table is not filled afresh for every device a machine
    // attaches (a megabyte each time, on every program's start).
    claim(m_ranges.back());
}

void PortBus::detach(PortDevice& device) {
    std::erase_if(m_ranges, [&](const Range& r) { return r.device == &device; });
    rebuildTable();
}

void PortBus::rebuildTable() {
    std::fill_n(m_slots.get(), 65536, Slot{&m_unclaimed, &readThroughDevice});
    for (const Range& range : m_ranges) {
        claim(range);
    }
}

// Takes the range's ports that no earlier claim holds.
void PortBus::claim(const Range& range) {
    for (uint32_t port = range.first; port < uint32_t{range.first} + range.count && port < 65536;
         ++port) {
        if (m_slots[port].device == &m_unclaimed) {
            const PortDevice::Reader own = range.device->reader(static_cast<uint16_t>(port));
            m_slots[port] = Slot{range.device, own != nullptr ? own : &readThroughDevice};
        }
    }
}

uint16_t PortBus::in16(uint16_t port) {
    const uint8_t low = in8(port);
    return static_cast<uint16_t>(low | (in8(static_cast<uint16_t>(port + 1)) << 8));
}

void PortBus::out16(uint16_t port, uint16_t value) {
    out8(port, static_cast<uint8_t>(value));
    out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

}  // namespace pc
