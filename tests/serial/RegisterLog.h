#pragma once
// A register file at a UART's eight ports that records every write and
// answers reads from settable status bytes: enough to see what the queues
// and flow control write, without a line behind it.

#include <array>
#include <cstdint>
#include <vector>

#include "pc/PortBus.h"

namespace serial::test {

struct PortWrite {
    uint16_t offset;
    uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

class RegisterLog final : public pc::PortDevice {
public:
    uint8_t in8(uint16_t port) override { return m_regs[port & 7]; }
    void out8(uint16_t port, uint8_t value) override {
        m_writes.push_back({static_cast<uint16_t>(port & 7), value});
        if ((port & 7) != 0) {
            m_regs[port & 7] = value;
        }
    }
    void set(uint16_t offset, uint8_t value) { m_regs[offset] = value; }
    uint8_t reg(uint16_t offset) const { return m_regs[offset]; }
    // Bytes written to the transmit register.
    std::vector<uint8_t> transmitted() const {
        std::vector<uint8_t> out;
        for (const auto& w : m_writes) {
            if (w.offset == 0) {
                out.push_back(w.value);
            }
        }
        return out;
    }
    void clearWrites() { m_writes.clear(); }

private:
    std::array<uint8_t, 8> m_regs{};
    std::vector<PortWrite> m_writes;
};

}  // namespace serial::test
