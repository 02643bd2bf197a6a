#include "pc/PortBus.h"

#include <algorithm>

namespace pc {

PortBus::PortBus() {
    rebuildTable();
}

void PortBus::attach(uint16_t first, uint16_t count, PortDevice& device) {
    m_ranges.push_back({first, count, &device});
    rebuildTable();
}

void PortBus::detach(PortDevice& device) {
    std::erase_if(m_ranges, [&](const Range& r) { return r.device == &device; });
    rebuildTable();
}

void PortBus::rebuildTable() {
    std::fill_n(m_slots.get(), 65536, Slot{&m_unclaimed, &readThroughDevice});
    // Later claims go first so that earlier ones overwrite them.
    for (auto r = m_ranges.rbegin(); r != m_ranges.rend(); ++r) {
        for (uint32_t port = r->first; port < uint32_t{r->first} + r->count && port < 65536;
             ++port) {
            const PortDevice::Reader own = r->device->reader(static_cast<uint16_t>(port));
            m_slots[port] = Slot{r->device, own != nullptr ? own : &readThroughDevice};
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
