// A small program of the virtual PC for the channel tests, started by a
// test's machine with DOS function 4Bh. The command tail names what it does;
// the exit code says how it went (0 all as expected, other values name the
// first check that failed).
//
//   vars       registers variables with the host service, reports twice
//              through the parent's report routine, checks what the
//              parent wrote back and that other INT 10h requests and
//              unknown far calls do nothing
//   escape     waits for Escape from the keyboard (10 s at most)
//   line       takes the port (handler on its IRQ), says "READY", counts
//              what arrives until "END", answers "GOT <count> <sum>", gives
//              the port back
//   hold       takes the port, says "HELD <pid>" and waits to be killed
//   crash      takes the port, says "HELD <pid>" and aborts
//   (none)     as KAVRO.OVL is started: takes the port, asks the host
//              service for the mode, says "READY", gives the port back and
//              ends 1.5 s later

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pc/Machine.h"
#include "pc/Program.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t HostService = 0x10;

// INT 10h AH = 63h with AL = request and DS:DX = address.
void hostService(pc::Machine& machine, uint8_t request, pc::FarPointer address) {
    pc::Registers regs;
    regs.setAh(0x63);
    regs.setAl(request);
    regs.ds = address.segment;
    regs.dx = address.offset;
    machine.cpu().softwareInterrupt(HostService, regs);
}

struct Variables {
    pc::FarPointer status, value32, value16, text, routine, base, irq;
};

// Variables in a DOS block of the program's own, 16 bytes apart (text 256).
Variables placeVariables(uint16_t segment) {
    return {{0x00, segment},  {0x10, segment},  {0x20, segment}, {0x30, segment},
            {0x130, segment}, {0x140, segment}, {0x150, segment}};
}

uint16_t word(pc::Machine& machine, pc::FarPointer at) {
    const auto bytes = machine.dos().memoryAt(at, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

int vars(pc::Machine& machine) {
    const auto block = machine.dos().allocate(0x20);
    if (!block.ok()) {
        return 10;
    }
    const Variables v = placeVariables(*block);
    hostService(machine, 5, v.status);
    hostService(machine, 6, v.value32);
    hostService(machine, 8, v.value16);
    hostService(machine, 7, v.text);
    hostService(machine, 4, v.routine);
    const pc::FarPointer routine{
        word(machine, v.routine),
        word(machine, {static_cast<uint16_t>(v.routine.offset + 2), v.routine.segment})};
    if (routine.isNull()) {
        return 11;
    }
    auto status = machine.dos().memoryAt(v.status, 1);
    auto value32 = machine.dos().memoryAt(v.value32, 4);
    auto text = machine.dos().memoryAt(v.text, 256);
    // Code 04h: the parent writes a name into the text.
    status[0] = 0x04;
    if (!machine.cpu().farCall(routine)) {
        return 12;
    }
    const std::string written(reinterpret_cast<const char*>(&text[1]), text[0]);
    if (written != "UPLOAD.BIN") {
        return 13;
    }
    // Code 0Fh with a count and a text the parent reads.
    status[0] = 0x0F;
    const uint32_t count = 0x12345678;
    std::memcpy(value32.data(), &count, 4);
    const std::string name = "HELLO";
    text[0] = static_cast<uint8_t>(name.size());
    std::memcpy(&text[1], name.data(), name.size());
    if (!machine.cpu().farCall(routine)) {
        return 14;
    }
    // A video request and a call nobody registered change nothing.
    pc::Registers mode;
    mode.ax = 0x0012;
    mode.bx = 0x1234;
    const pc::Registers before = mode;
    machine.cpu().softwareInterrupt(HostService, mode);
    if (mode.ax != before.ax || mode.bx != before.bx || mode.carry != before.carry) {
        return 15;
    }
    if (machine.cpu().farCall({0x7FF0, 0xF000})) {
        return 16;
    }
    // A routine of its own is its own, and not the parent's.
    bool own = false;
    const pc::FarPointer mine = machine.cpu().registerFarRoutine([&own] { own = true; });
    if (mine == routine || !machine.cpu().farCall(mine) || !own) {
        return 17;
    }
    return 0;
}

int escape(pc::Machine& machine) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        if (const auto key = machine.pollKey()) {
            (void)machine.keyboard().take();
            if (key->character == 0x1B) {
                return 0;
            }
        }
    }
    return 20;
}

// The port as the engine drives it: the base and IRQ from the host
// service, a handler on the IRQ that empties the receiver.
class Port {
public:
    explicit Port(pc::Machine& machine) : m_machine(machine) {
        const auto block = machine.dos().allocate(0x20);
        const Variables v = placeVariables(block.ok() ? *block : machine.dos().programSegment());
        hostService(machine, 1, v.base);
        hostService(machine, 2, v.irq);
        m_base = word(machine, v.base);
        m_irq = machine.dos().memoryAt(v.irq, 1)[0];
    }

    bool valid() const { return m_base != 0 && m_irq != 0 && m_irq < 8; }

    void open() {
        pc::PortBus& ports = m_machine.ports();
        m_savedIer = ports.in8(m_base + 1);
        m_savedMcr = ports.in8(m_base + 4);
        m_oldVector = m_machine.cpu().getVector(vector());
        m_machine.cpu().setVector(vector(), [this](pc::Registers&) { onInterrupt(); });
        ports.out8(m_base + 1, 0x01);
        ports.out8(m_base + 4, static_cast<uint8_t>(m_savedMcr | 0x0A));
        ports.out8(0x21, static_cast<uint8_t>(ports.in8(0x21) & ~(1u << m_irq)));
    }

    void close() {
        pc::PortBus& ports = m_machine.ports();
        ports.out8(m_base + 1, m_savedIer);
        ports.out8(m_base + 4, m_savedMcr);
        m_machine.cpu().setVector(vector(), m_oldVector);
    }

    void send(const std::string& text) {
        for (const char c : text) {
            while ((m_machine.ports().in8(m_base + 5) & 0x20) == 0) {
                std::this_thread::yield();
            }
            m_machine.ports().out8(m_base, static_cast<uint8_t>(c));
        }
    }

    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> sum{0};
    std::atomic<bool> ended{false};

private:
    uint8_t vector() const { return static_cast<uint8_t>(0x08 + m_irq); }

    void onInterrupt() {
        pc::PortBus& ports = m_machine.ports();
        while (ports.in8(m_base + 5) & 0x01) {
            const uint8_t byte = ports.in8(m_base);
            m_tail = (m_tail << 8 | byte) & 0xFFFFFF;
            if (m_tail == ('E' << 16 | 'N' << 8 | 'D')) {
                ended = true;
                continue;
            }
            count.fetch_add(1, std::memory_order_relaxed);
            sum.fetch_add(byte, std::memory_order_relaxed);
        }
        ports.out8(0x20, 0x20);
    }

    pc::Machine& m_machine;
    uint16_t m_base = 0;
    uint8_t m_irq = 0;
    uint8_t m_savedIer = 0, m_savedMcr = 0;
    pc::InterruptHandler m_oldVector;
    uint32_t m_tail = 0;
};

int line(pc::Machine& machine) {
    Port port(machine);
    if (!port.valid()) {
        return 30;
    }
    port.open();
    port.send("READY");
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!port.ended && std::chrono::steady_clock::now() < end) {
        machine.sleepFor(1ms);
    }
    // "END" itself is three bytes the count left out.
    const uint64_t count = port.count - 2;
    const uint64_t sum = port.sum - 'E' - 'N';
    port.send("GOT " + std::to_string(count) + " " + std::to_string(sum) + "\r\n");
    port.close();
    return port.ended ? 0 : 31;
}

int hold(pc::Machine& machine, bool crash) {
    Port port(machine);
    if (!port.valid()) {
        return 40;
    }
    port.open();
    port.send("HELD " + std::to_string(::getpid()) + "\r\n");
    if (crash) {
        // Until the words are on their way, then a fault.
        machine.sleepFor(200ms);
        std::abort();
    }
    for (;;) {
        machine.sleepFor(100ms);
    }
}

int engineStandIn(pc::Machine& machine) {
    Port port(machine);
    const auto block = machine.dos().allocate(1);
    if (!port.valid() || !block.ok()) {
        return 50;
    }
    port.open();
    hostService(machine, 0, {0, *block});
    port.send("READY");
    machine.sleepFor(100ms);  // until the words are on their way
    port.close();
    machine.sleepFor(1500ms);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "CHILD", [](pc::Machine& machine, const std::string& tail) {
        if (!machine.continuesParent()) {
            return 1;
        }
        if (tail.empty()) {
            return engineStandIn(machine);
        }
        if (tail == "vars") {
            return vars(machine);
        }
        if (tail == "escape") {
            return escape(machine);
        }
        if (tail == "line") {
            return line(machine);
        }
        if (tail == "hold" || tail == "crash") {
            return hold(machine, tail == "crash");
        }
        return 2;
    });
}
