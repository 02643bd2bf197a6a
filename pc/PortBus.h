#pragma once
// The I/O port space. Devices claim a range of ports; reads of unclaimed
// ports give FFh, writes to them are ignored. Where claims overlap the
// earlier one wins. Devices are attached while the machine is set up;
// lookups from any thread are then a single table read.
//
// A device may give the bus a reader of its own for a port it reads often
// (a UART's line status and receiver in an interrupt handler): the bus then
// calls that function straight from its table, without the virtual call
// and the device's own dispatch on the port.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace pc {

class PortDevice {
public:
    using Reader = uint8_t (*)(PortDevice& device, uint16_t port);

    virtual ~PortDevice() = default;
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    // The reader for one of the device's ports; null: in8.
    virtual Reader reader(uint16_t /*port*/) { return nullptr; }
};

class PortBus {
public:
    PortBus();

    void attach(uint16_t first, uint16_t count, PortDevice& device);
    void detach(PortDevice& device);

    uint8_t in8(uint16_t port) {
        const Slot& slot = m_slots[port];
        return slot.read(*slot.device, port);
    }
    void out8(uint16_t port, uint8_t value) {
        // Only the count's own change matters to the idle rule, so two
        // threads writing at once may lose an increment: no locked add.
        m_writes.store(m_writes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (PortDevice* device = m_slots[port].device; device != &m_unclaimed) {
            device->out8(port, value);
        }
    }
    uint16_t in16(uint16_t port);  // low byte from port, high from port + 1
    void out16(uint16_t port, uint16_t value);

    // Port writes so far; the machine's idle rule treats a write as activity.
    uint64_t writeCount() const { return m_writes.load(std::memory_order_relaxed); }

private:
    // Stands at every unclaimed port, so a read is one call without a test.
    struct Unclaimed final : PortDevice {
        uint8_t in8(uint16_t) override { return 0xFF; }
        void out8(uint16_t, uint8_t) override {}
    };
    struct Slot {
        PortDevice* device;
        PortDevice::Reader read;
    };
    struct Range {
        uint16_t first, count;
        PortDevice* device;
    };
    static uint8_t readThroughDevice(PortDevice& device, uint16_t port) { return device.in8(port); }
    void rebuildTable();
    void claim(const Range& range);

    Unclaimed m_unclaimed;
    std::vector<Range> m_ranges;
    std::unique_ptr<Slot[]> m_slots = std::make_unique<Slot[]>(65536);
    std::atomic<uint64_t> m_writes{0};
};

}  // namespace pc
