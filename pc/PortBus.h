#pragma once
// The I/O port space. Devices claim a range of ports; reads of unclaimed
// ports give FFh, writes to them are ignored. Where claims overlap the
// earlier one wins. Devices are attached while the machine is set up;
// lookups from any thread are then a single table read.

#include <atomic>
#include <cstdint>
#include <vector>

namespace pc {

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
};

class PortBus {
public:
    void attach(uint16_t first, uint16_t count, PortDevice& device);
    void detach(PortDevice& device);

    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);  // low byte from port, high from port + 1
    void out16(uint16_t port, uint16_t value);

    // Port writes so far; the machine's idle rule treats a write as activity.
    uint64_t writeCount() const { return m_writes.load(std::memory_order_relaxed); }

private:
    struct Range {
        uint16_t first, count;
        PortDevice* device;
    };
    void rebuildTable();
    std::vector<Range> m_ranges;
    std::vector<PortDevice*> m_table = std::vector<PortDevice*>(65536, nullptr);
    std::atomic<uint64_t> m_writes{0};
};

}  // namespace pc
