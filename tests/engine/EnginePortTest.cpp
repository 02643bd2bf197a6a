// The engine's serial layer on a real UART of the virtual PC: on a call
// through the modem process, the ring filled by the port's interrupt, RTS
// flow control and the port handed back to the terminal as it was; on a
// UART without a line, the error codes and the line break.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "engine/EnginePort.h"
#include "engine/EnginePortLine.h"
#include "engine/ZmodemBytes.h"
#include "tests/engine/ModemCall.h"
#include "tests/support/Eventually.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using kavro::test::eventually;
using test::Com1Base;

constexpr uint16_t InterruptEnable = Com1Base + 1;
constexpr uint16_t LineControl = Com1Base + 3;
constexpr uint16_t ModemControl = Com1Base + 4;
constexpr uint16_t LineStatus = Com1Base + 5;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t Irq4Bit = 0x10;
constexpr uint8_t Irq4Vector = 0x0C;
constexpr uint8_t Rts = 0x02;

// The terminal's own receive handler, as it is before and after the engine
// runs: it takes every byte and acknowledges the interrupt.
class TerminalHandler {
public:
    void install(pc::Machine& machine) {
        machine.cpu().setVector(Irq4Vector, [this, &machine](pc::Registers&) {
            ++calls;
            while (machine.ports().in8(LineStatus) & 0x01) {
                std::lock_guard lock(m_mutex);
                m_bytes.push_back(static_cast<char>(machine.ports().in8(Com1Base)));
            }
            machine.ports().out8(0x20, 0x20);
        });
    }
    std::string bytes() const {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    std::atomic<int> calls{0};

private:
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

class EnginePortOnCall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(call.machine);
        ASSERT_TRUE(call.dial()) << "the call did not come up; the line gave \"" << call.received
                                 << "\"";
    }
    // The handler goes before the machine takes its UART off the bus.
    void TearDown() override {
        if (call.machine) {
            call.machine->cpu().setVector(Irq4Vector, {});
        }
    }

    pc::Machine& machine() { return *call.machine; }
    uint8_t readPort(uint16_t port) { return machine().ports().in8(port); }
    void out(uint16_t port, uint8_t value) { machine().ports().out8(port, value); }
    bool rtsUp() { return (readPort(ModemControl) & Rts) != 0; }

    // Reads what the engine's ring receives until it holds the text.
    std::string readEngine(EnginePort& ports, uint16_t handle, size_t length) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.size() < length && std::chrono::steady_clock::now() < end) {
            if (ports.PortAvailable(handle)) {
                got.push_back(static_cast<char>(ports.PortRead(handle)));
            } else {
                std::this_thread::sleep_for(1ms);
            }
        }
        return got;
    }

    // Declared first: the machine, whose interrupt thread calls it, goes first.
    TerminalHandler terminal;
    test::ModemCall call;
};

TEST_F(EnginePortOnCall, ClosingGivesTheTerminalItsRegistersMaskAndHandlerBack) {
    struct Case {
        const char* what;
        uint8_t interruptEnable;
        uint8_t modemControl;
        bool irqMasked;
    };
    const Case cases[] = {
        {"the terminal's handler receiving", 0x01, 0x0B, false},
        {"the port left quiet", 0x00, 0x0B, true},
        {"OUT2 off", 0x01, 0x03, false},
    };
    terminal.install(machine());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        out(InterruptEnable, c.interruptEnable);
        out(ModemControl, c.modemControl);
        const uint8_t otherMaskBits = 0x83;  // IRQ 0, 1 and 7 as some other program left them
        out(PicMask, static_cast<uint8_t>(otherMaskBits | (c.irqMasked ? Irq4Bit : 0)));

        EnginePort ports(machine());
        const uint16_t handle = ports.PortOpen(Com1Base, 4, 4096);
        ASSERT_EQ(handle, 1);
        EXPECT_TRUE(ports.ok());
        EXPECT_EQ(readPort(InterruptEnable), 0x01);
        EXPECT_EQ(readPort(ModemControl), c.modemControl | 0x0A) << "RTS and OUT2 raised, DTR kept";
        EXPECT_EQ(readPort(PicMask), otherMaskBits) << "IRQ 4 enabled, the rest untouched";

        // While the engine has the port its ring gets the bytes, the
        // terminal's handler none.
        const int callsBefore = terminal.calls.load();
        call.farEnd->send("TO THE ENGINE");
        EXPECT_EQ(readEngine(ports, handle, 13), "TO THE ENGINE");
        EXPECT_EQ(terminal.calls.load(), callsBefore);
        EXPECT_GE(ports.counters(handle).interrupts, 1);

        ports.PortClose(handle);
        EXPECT_TRUE(ports.ok());
        EXPECT_EQ(readPort(InterruptEnable), c.interruptEnable);
        EXPECT_EQ(readPort(ModemControl), c.modemControl);
        EXPECT_EQ(readPort(PicMask), otherMaskBits | (c.irqMasked ? Irq4Bit : 0));
        {
            // The vector is the terminal's again: calling it reaches its handler.
            pc::InterruptsDisabled guard(machine().cpu());
            pc::Registers regs;
            const int calls = terminal.calls.load();
            machine().cpu().getVector(Irq4Vector)(regs);
            EXPECT_EQ(terminal.calls.load(), calls + 1);
        }
    }

    // The terminal's interrupt-driven reception goes on where it was.
    out(InterruptEnable, 0x01);
    out(ModemControl, 0x0B);
    out(PicMask, 0x83);
    call.farEnd->send("BACK TO THE TERMINAL");
    EXPECT_TRUE(eventually(
        [&] { return terminal.bytes().find("BACK TO THE TERMINAL") != std::string::npos; }));
}

TEST_F(EnginePortOnCall, AFullRingDropsRtsAtNinetyPercentAndReadingRaisesItAgain) {
    out(PicMask, 0xB8);
    EnginePort ports(machine());
    const uint16_t handle = ports.PortOpen(Com1Base, 4, 4096);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(ports.ringSize(handle), 4096);
    EXPECT_EQ(ports.highWater(handle), 3686);

    // More than the ring holds, so only flow control keeps it whole.
    const std::string sent = test::testFile(10000);
    call.farEnd->send(sent);

    // The ring fills until RTS holds the far end; what was already on its
    // way still arrives, then nothing more.
    ASSERT_TRUE(eventually([&] { return ports.bytesWaiting(handle) >= 3686; }));
    uint16_t settled = 0;
    ASSERT_TRUE(eventually([&] {
        const uint16_t before = ports.bytesWaiting(handle);
        std::this_thread::sleep_for(300ms);
        settled = ports.bytesWaiting(handle);
        return settled == before;
    }));
    EXPECT_EQ(rtsUp(), false) << "RTS dropped at " << settled << " bytes";
    EXPECT_LT(settled, 4096);
    EXPECT_EQ(ports.counters(handle).overflows, 0);

    // RTS stays down while the ring holds 3686 or more after a read.
    std::string got;
    while (ports.bytesWaiting(handle) > 3686) {
        got.push_back(static_cast<char>(ports.PortRead(handle)));
        ASSERT_EQ(rtsUp(), false) << "raised at " << ports.bytesWaiting(handle);
    }
    {
        // Raising RTS lets held bytes in at once: the handler waits while
        // the ring and the line are looked at.
        pc::InterruptsDisabled guard(machine().cpu());
        got.push_back(static_cast<char>(ports.PortRead(handle)));
        ASSERT_EQ(ports.bytesWaiting(handle), 3685);
        EXPECT_EQ(rtsUp(), true) << "raised once fewer than 3686 remain";
    }

    // Everything else follows, in order, none lost.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        if (ports.PortAvailable(handle)) {
            got.push_back(static_cast<char>(ports.PortRead(handle)));
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_TRUE(got == sent) << "received " << got.size() << " of " << sent.size();
    EXPECT_EQ(ports.counters(handle).overflows, 0);
    EXPECT_EQ(ports.counters(handle).lineErrors, 0);

    // A purge empties the ring and lets the line run again: only what was
    // still held back arrives after it.
    call.farEnd->send(std::string(4000, 'x'));
    ASSERT_TRUE(eventually([&] { return !rtsUp(); }));
    ports.PortPurge(handle);
    EXPECT_EQ(rtsUp(), true);
    uint16_t rest = 0;
    ASSERT_TRUE(eventually([&] {
        const uint16_t before = ports.bytesWaiting(handle);
        std::this_thread::sleep_for(300ms);
        rest = ports.bytesWaiting(handle);
        return rest == before;
    }));
    EXPECT_LE(rest, 4000 - 3686);
}

TEST_F(EnginePortOnCall, BlocksTakenFromTheRingKeepOrderAcrossItsEndAndRaiseRtsBelowTheMark) {
    out(PicMask, 0xB8);
    EnginePort ports(machine());
    const uint16_t handle = ports.PortOpen(Com1Base, 4, 4096);
    ASSERT_NE(handle, 0);
    const std::string sent = test::testFile(10000);
    call.farEnd->send(sent);
    ASSERT_TRUE(eventually([&] { return !rtsUp(); }));

    std::string got;
    {
        // A take that leaves fewer than 3686 bytes raises RTS at once.
        pc::InterruptsDisabled guard(machine().cpu());
        const auto waiting = ports.PortWaiting(handle);
        const uint16_t before = ports.bytesWaiting(handle);
        ASSERT_GE(before, 3686);
        ASSERT_EQ(waiting.size(), before);
        const uint16_t take = static_cast<uint16_t>(before - 3685);
        got.append(waiting.begin(), waiting.begin() + take);
        ports.PortTake(handle, take);
        EXPECT_EQ(ports.bytesWaiting(handle), 3685);
        EXPECT_EQ(rtsUp(), true);
    }

    // The rest in whatever pieces wait, the ring's end splitting some.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        const auto waiting = ports.PortWaiting(handle);
        if (waiting.empty()) {
            std::this_thread::sleep_for(1ms);
            continue;
        }
        ASSERT_LE(waiting.size(), 4096u);
        got.append(waiting.begin(), waiting.end());
        ports.PortTake(handle, static_cast<uint16_t>(waiting.size()));
    }
    EXPECT_TRUE(got == sent) << "received " << got.size() << " of " << sent.size();
    EXPECT_EQ(ports.counters(handle).reads, 10000);
    EXPECT_EQ(ports.counters(handle).overflows, 0);
    EXPECT_EQ(ports.bytesWaiting(handle), 0);
}

TEST_F(EnginePortOnCall, TheFrameLayersLineKeepsItsTimeLimitsInTicksSeesEscapeAndCarrierGo) {
    EnginePort ports(machine());
    const uint16_t handle = ports.PortOpen(Com1Base, 4, 4096);
    ASSERT_NE(handle, 0);
    EnginePortLine line(machine(), ports, handle);
    EXPECT_TRUE(line.carrierPresent());

    // Keys: Escape is seen once; any other key is taken and is not Escape.
    EXPECT_FALSE(line.escapePressed());
    ASSERT_TRUE(machine().keyboard().push({'a', 0x1E}));
    ASSERT_TRUE(machine().keyboard().push({0x1B, 0x01}));
    EXPECT_FALSE(line.escapePressed());
    EXPECT_TRUE(line.escapePressed());
    EXPECT_FALSE(line.escapePressed());

    // Nothing waiting: a limit of 0 returns at once, a limit of 5 after 5 ticks.
    for (const uint16_t limit : {uint16_t{0}, uint16_t{1}, uint16_t{5}}) {
        const uint32_t start = line.biosTicks();
        EXPECT_EQ(line.readByte(limit), ZResult::Timeout);
        EXPECT_EQ(line.biosTicks() - start, limit);
    }

    // Bytes sent go out on the line; bytes waiting come back at once.
    for (const char c : std::string("rz\r")) {
        line.sendByte(static_cast<uint8_t>(c));
    }
    EXPECT_TRUE(call.farEnd->waitForReceived("rz\r", 5s));
    call.farEnd->send("OK");
    EXPECT_EQ(line.readByte(36), 'O');
    EXPECT_EQ(line.readByte(36), 'K');

    // The far end hangs up: what is waiting still comes (the modem's
    // result too), then no carrier. Carrier drops at the UART as soon as the
    // modem reports it, while the result's bytes still arrive at the line's
    // pace behind it, so the test waits for both before reading.
    call.farEnd->send("Z");
    ASSERT_TRUE(eventually([&] { return ports.PortAvailable(handle); }));
    call.farEnd->hangUp();
    ASSERT_TRUE(eventually([&] { return !line.carrierPresent(); }));
    ASSERT_TRUE(eventually([&] {
        const auto waiting = ports.PortWaiting(handle);
        return std::string(waiting.begin(), waiting.end()).find("NO CARRIER\r\n") !=
               std::string::npos;
    })) << "the modem's result never arrived";
    std::string rest;
    int16_t result = 0;
    while (isDataByte(result = line.readByte(36)) && rest.size() < 100) {
        rest.push_back(static_cast<char>(result));
    }
    EXPECT_EQ(rest.substr(0, 1), "Z");
    EXPECT_NE(rest.find("NO CARRIER"), std::string::npos) << rest;
    EXPECT_EQ(result, ZResult::Rcdo);
}

class EnginePortWithoutLine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(machine); }
    modem_test::TempDir drive;
    std::unique_ptr<pc::Machine> machine = test::machineWithoutLine(drive, true);
};

TEST_F(EnginePortWithoutLine, ErrorCodesForAMissingUartAFullTableAndBadHandles) {
    EnginePort ports(*machine);
    // Nothing answers at 2A0h: its modem status reads FFh.
    EXPECT_EQ(ports.PortOpen(0x2A0, 4, 4096), 0);
    EXPECT_EQ(static_cast<uint16_t>(ports.error()), 20002);
    EXPECT_FALSE(machine->cpu().getVector(Irq4Vector)) << "no vector taken";

    for (uint16_t handle = 1; handle <= 8; ++handle) {
        EXPECT_EQ(ports.PortOpen(Com1Base, 0, 4096), handle);
    }
    EXPECT_EQ(ports.PortOpen(Com1Base, 0, 4096), 0);
    EXPECT_EQ(static_cast<uint16_t>(ports.error()), 20001);
    ports.PortClose(3);
    EXPECT_TRUE(ports.ok());

    struct Case {
        uint16_t handle;
        uint16_t error;
    };
    const Case cases[] = {{0, 20003}, {9, 20003}, {0xFFFF, 20003}, {3, 20000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        const auto expectError = [&](const char* operation) {
            EXPECT_EQ(static_cast<uint16_t>(ports.error()), c.error) << operation;
        };
        EXPECT_FALSE(ports.PortAvailable(c.handle));
        expectError("PortAvailable");
        EXPECT_FALSE(ports.PortPeek(c.handle).has_value());
        expectError("PortPeek");
        EXPECT_EQ(ports.PortRead(c.handle), 0);
        expectError("PortRead");
        ports.PortWrite(c.handle, 'A');
        expectError("PortWrite");
        const uint8_t block[] = {'A', 'B'};
        EXPECT_EQ(ports.PortWriteReady(c.handle, block), 0u);
        expectError("PortWriteReady");
        EXPECT_FALSE(ports.PortCarrier(c.handle));
        expectError("PortCarrier");
        EXPECT_FALSE(ports.PortTransmitReady(c.handle));
        expectError("PortTransmitReady");
        EXPECT_EQ(ports.PortBaud(c.handle), 75);
        expectError("PortBaud");
        ports.PortSetRts(c.handle, true);
        expectError("PortSetRts");
        ports.PortPurge(c.handle);
        expectError("PortPurge");
        ports.PortBreak(c.handle);
        expectError("PortBreak");
        ports.PortClose(c.handle);
        expectError("PortClose");
    }
    EXPECT_TRUE(ports.PortCarrier(1) == false && ports.ok()) << "a good handle clears the error";
}

// A block for the line goes in as far as the transmitter takes it after one
// look: a FIFO's worth with the 16550's FIFO on, one byte without it, and
// nothing while a line of the transmit mask is down (with no line attached
// the UART sees CTS low).
TEST_F(EnginePortWithoutLine, ABlockGoesAFifoAtATimeAndWaitsForCts) {
    struct Case {
        const char* what;
        uint8_t fifoControl;
        uint8_t transmitMask;
        size_t taken;
    };
    const Case cases[] = {{"FIFO on", 0xC1, 0x00, 16},
                          {"FIFO off", 0x00, 0x00, 1},
                          {"CTS down, CTS wanted", 0xC1, 0x10, 0}};
    const std::vector<uint8_t> block(40, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        machine->ports().out8(Com1Base + 2, c.fifoControl);
        EnginePort ports(*machine);
        const uint16_t handle = ports.PortOpen(Com1Base, 0, 4096);
        ASSERT_NE(handle, 0);
        ports.PortSetTransmitMask(handle, c.transmitMask);
        EXPECT_EQ(ports.PortWriteReady(handle, block), c.taken);
        EXPECT_TRUE(ports.ok());
        EXPECT_EQ(ports.counters(handle).writes, c.taken);
        ports.PortClose(handle);
    }
}

TEST_F(EnginePortWithoutLine, BaudAndBreakLengthFollowTheDivisor) {
    struct Case {
        uint16_t divisor;
        uint32_t baud;
        uint32_t breakTicks;
    };
    const Case cases[] = {{48, 2400, 1}, {1047, 110, 5}, {1, 115200, 1}, {0, 75, 1}};
    EnginePort ports(*machine);
    const uint16_t handle = ports.PortOpen(Com1Base, 0, 4096);
    ASSERT_NE(handle, 0);
    pc::PortBus& bus = machine->ports();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.divisor);
        bus.out8(LineControl, 0x80);
        bus.out8(Com1Base, static_cast<uint8_t>(c.divisor));
        bus.out8(Com1Base + 1, static_cast<uint8_t>(c.divisor >> 8));
        bus.out8(LineControl, 0x03);
        EXPECT_EQ(ports.PortBaud(handle), c.baud);
        EXPECT_EQ(bus.in8(LineControl), 0x03) << "the line settings as they were";

        // The clock is virtual: the break's length is exact. It ends once
        // its ticks have passed in full.
        const auto start = machine->clock().elapsed();
        ports.PortBreak(handle);
        const auto length = machine->clock().elapsed() - start;
        const auto tick = std::chrono::duration<double>(1.0 / 18.2065);
        EXPECT_GT(length, c.breakTicks * tick);
        EXPECT_LE(length, (c.breakTicks + 1) * tick);
        EXPECT_EQ(bus.in8(LineControl), 0x03) << "break off again";
    }
}

TEST(EnginePortBreak, TheLineShowsTheBreakWhileItLasts) {
    modem_test::TempDir drive;
    const auto machine = test::machineWithoutLine(drive);
    ASSERT_TRUE(machine);
    EnginePort ports(*machine);
    const uint16_t handle = ports.PortOpen(Com1Base, 0, 4096);
    ASSERT_NE(handle, 0);
    pc::PortBus& bus = machine->ports();
    bus.out8(LineControl, 0x80);
    bus.out8(Com1Base, 48);
    bus.out8(Com1Base + 1, 0);
    bus.out8(LineControl, 0x03);
    std::atomic<bool> sawBreak{false};
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        while (!done) {
            if (bus.in8(LineControl) & 0x40) {
                sawBreak = true;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    ports.PortBreak(handle);
    done = true;
    watcher.join();
    EXPECT_TRUE(sawBreak);
    EXPECT_EQ(bus.in8(LineControl), 0x03);
}

}  // namespace
}  // namespace engine
