#include "pc/PortBus.h"

#include <algorithm>

namespace pc {

void PortBus::attach(uint16_t first, uint16_t count, PortDevice& device) {
    m_ranges.push_back({first, count, &device});
}

void PortBus::detach(PortDevice& device) {
    std::erase_if(m_ranges, [&](const Range& r) { return r.device == &device; });
}

PortDevice* PortBus::find(uint16_t port) const {
    for (const Range& r : m_ranges) {
        if (port >= r.first && port - r.first < r.count) {
            return r.device;
        }
    }
    return nullptr;
}

uint8_t PortBus::in8(uint16_t port) {
    PortDevice* device = find(port);
    return device ? device->in8(port) : 0xFF;
}

void PortBus::out8(uint16_t port, uint8_t value) {
    m_writes.fetch_add(1, std::memory_order_relaxed);
    if (PortDevice* device = find(port)) {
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
