#include "pc/PortBus.h"

#include <algorithm>

namespace pc {

void PortBus::attach(uint16_t first, uint16_t count, PortDevice& device) {
    m_ranges.push_back({first, count, &device});
    rebuildTable();
}

void PortBus::detach(PortDevice& device) {
    std::erase_if(m_ranges, [&](const Range& r) { return r.device == &device; });
    rebuildTable();
}

void PortBus::rebuildTable() {
    std::fill(m_table.begin(), m_table.end(), nullptr);
    // Later claims go first so that earlier ones overwrite them.
    for (auto r = m_ranges.rbegin(); r != m_ranges.rend(); ++r) {
        for (uint32_t port = r->first; port < uint32_t{r->first} + r->count && port < m_table.size(); ++port) {
            m_table[port] = r->device;
        }
    }
}

uint8_t PortBus::in8(uint16_t port) {
    PortDevice* device = m_table[port];
    return device ? device->in8(port) : 0xFF;
}

void PortBus::out8(uint16_t port, uint8_t value) {
    m_writes.fetch_add(1, std::memory_order_relaxed);
    if (PortDevice* device = m_table[port]) {
        device->out8(port, value);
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
