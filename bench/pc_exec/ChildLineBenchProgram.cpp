// The child of pc_exec_bench's virtual-PC benchmarks: a program of the
// virtual PC that drives the parent's port as the transfer engine does
// (the port from the host service, a handler on its IRQ that reads the line
// status and the receiver byte by byte).
//
//   sink N     takes the port, sends "R", counts N bytes, sends "D", gives
//              the port back
//   source N   takes the port, sends N bytes, gives the port back

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "pc/Machine.h"
#include "pc/Program.h"

namespace {

using namespace std::chrono_literals;

class Port {
public:
    explicit Port(pc::Machine& machine) : m_machine(machine) {
        const auto block = machine.dos().allocate(1);
        const uint16_t segment = block.ok() ? *block : machine.dos().programSegment();
        ask(1, {0, segment});
        ask(2, {2, segment});
        const auto bytes = machine.dos().memoryAt({0, segment}, 3);
        m_base = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
        m_irq = bytes[2];
    }
    bool valid() const { return m_base != 0 && m_irq > 0 && m_irq < 8; }

    void open() {
        m_machine.cpu().setVector(vector(), [this](pc::Registers&) { onInterrupt(); });
        m_machine.ports().out8(m_base + 1, 0x01);
        m_machine.ports().out8(m_base + 4, 0x0B);
        m_machine.ports().out8(0x21,
                               static_cast<uint8_t>(m_machine.ports().in8(0x21) & ~(1u << m_irq)));
    }
    void close() {
        m_machine.ports().out8(m_base + 1, 0x00);
        m_machine.cpu().setVector(vector(), {});
    }
    void put(uint8_t byte) {
        pc::PortBus& ports = m_machine.ports();
        while ((ports.in8(m_base + 5) & 0x20) == 0) {
        }
        ports.out8(m_base, byte);
    }

    std::atomic<uint64_t> received{0};

private:
    void ask(uint8_t request, pc::FarPointer at) {
        pc::Registers regs;
        regs.setAh(0x63);
        regs.setAl(request);
        regs.ds = at.segment;
        regs.dx = at.offset;
        m_machine.cpu().softwareInterrupt(0x10, regs);
    }
    uint8_t vector() const { return static_cast<uint8_t>(0x08 + m_irq); }
    void onInterrupt() {
        pc::PortBus& ports = m_machine.ports();
        uint64_t count = 0;
        if ((ports.in8(m_base + 2) & 0x01) == 0) {
            while (ports.in8(m_base + 5) & 0x01) {
                (void)ports.in8(m_base);
                ++count;
            }
        }
        received.fetch_add(count, std::memory_order_relaxed);
        ports.out8(0x20, 0x20);
    }

    pc::Machine& m_machine;
    uint16_t m_base = 0;
    uint8_t m_irq = 0;
};

}  // namespace

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "BENCH", [](pc::Machine& machine, const std::string& tail) {
        Port port(machine);
        if (!machine.continuesParent() || !port.valid() || tail.size() < 6) {
            return 1;
        }
        const uint64_t count = std::strtoull(tail.c_str() + tail.find(' ') + 1, nullptr, 10);
        port.open();
        if (tail.starts_with("sink")) {
            port.put('R');
            while (port.received.load(std::memory_order_relaxed) < count) {
                machine.sleepFor(1ms);
            }
            port.put('D');
        } else {
            for (uint64_t i = 0; i < count; ++i) {
                port.put(0x5A);
            }
        }
        port.close();
        return 0;
    });
}
