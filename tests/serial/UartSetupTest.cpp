// Port installation, line programming and the interrupt handler against the
// platform's UART model and 8259.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pc/Cpu.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/ComPort.h"
#include "pc/serial/Uart.h"
#include "serial/DriverRegisters.h"
#include "serial/SerialPort.h"

namespace serial {
namespace {

// The UART's ports as the driver sees them, keeping what it writes.
struct WriteTap final : pc::PortDevice {
    explicit WriteTap(pc::PortDevice& device) : target(device) {}
    uint8_t in8(uint16_t p) override { return target.in8(p); }
    void out8(uint16_t p, uint8_t value) override {
        writes.emplace_back(p, value);
        target.out8(p, value);
    }
    // The last value written to the port, or -1.
    int last(uint16_t p) const {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
            if (it->first == p)
                return it->second;
        }
        return -1;
    }
    pc::PortDevice& target;
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

struct UartFixture : ::testing::Test {
    explicit UartFixture(uint16_t base = 0x3F8, int irqLine = 4)
        : uart({.base = base, .irq = irqLine, .kind = pc::serial::UartKind::Ns16550A, .paced = false},
               cpu.pic()) {
        ports.attach(Pic::CommandPort, 2, cpu.pic());
        ports.attach(base, 8, tap);
    }
    uint8_t mcr() { return ports.in8(static_cast<uint16_t>(port.portAddress() + UartRegister::ModemControl)); }

    pc::Cpu cpu;
    pc::PortBus ports;
    pc::serial::Uart uart;
    WriteTap tap{uart};
    FlowControl flow{ports};
    RxQueue rx{flow, cpu};
    TxQueue tx{flow};
    SerialPort port{cpu, ports, flow, rx, tx};
};

struct LineCase {
    const char* name;
    uint8_t rate, parity, data, stop, fifo;
    uint16_t divisor;
    uint8_t lineControl;
    uint32_t rateBitsPerSecond;
    bool fifoOn;
};

class LineProgramming : public UartFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineProgramming, WritesDivisorFramingAndFifo) {
    const LineCase& c = GetParam();
    PortSetup setup;
    setup.rateOption = c.rate;
    setup.parityOption = c.parity;
    setup.dataBitsOption = c.data;
    setup.stopBitsOption = c.stop;
    setup.fifoOption = c.fifo;
    port.installPort(setup);
    port.programLine(setup);
    EXPECT_EQ(port.readDivisor(), c.divisor);
    EXPECT_EQ(port.readLineControl(), c.lineControl);
    EXPECT_EQ(uart.outputs().settings.rateBitsPerSecond, c.rateBitsPerSecond);
    // IIR bits 7-6 report an enabled FIFO.
    const uint8_t iir = ports.in8(0x3F8 + UartRegister::InterruptIdentification);
    EXPECT_EQ((iir & 0xC0) == 0xC0, c.fifoOn);
    // FIFO control: on with a 14-byte receive trigger, or off.
    EXPECT_EQ(tap.last(0x3FA), c.fifoOn ? 0xC1 : 0x00);
    EXPECT_EQ(ports.in8(0x3F8 + UartRegister::InterruptEnable), InterruptEnable::ReceivedData);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineProgramming,
    ::testing::Values(LineCase{"Defaults2400N81", 3, 1, 1, 1, 1, 48, 0x03, 2400, true},
                      LineCase{"Rate300", 1, 1, 1, 1, 1, 384, 0x03, 300, true},
                      LineCase{"Rate115200", 9, 1, 1, 1, 1, 1, 0x03, 115200, true},
                      LineCase{"Rate57600Even", 8, 2, 1, 1, 1, 2, 0x1B, 57600, true},
                      LineCase{"OddFifoOff", 5, 3, 1, 1, 2, 12, 0x0B, 9600, false},
                      LineCase{"SpaceSevenBits", 4, 4, 2, 1, 1, 24, 0x3A, 4800, true},
                      LineCase{"MarkSevenBitsTwoStop", 6, 5, 2, 2, 1, 6, 0x2E, 19200, true},
                      LineCase{"Rate38400", 7, 1, 1, 1, 1, 3, 0x03, 38400, true},
                      LineCase{"Rate1200", 2, 1, 1, 1, 1, 96, 0x03, 1200, true},
                      // Damaged option bytes fall back to the defaults.
                      LineCase{"DamagedOptionsUseDefaults", 0, 9, 7, 200, 3, 48, 0x03, 2400, true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UartFixture, InstallRaisesLinesAndUnmasksIrqRemoveRestores) {
    const uint8_t maskBefore = ports.in8(Pic::MaskPort);
    ASSERT_NE(maskBefore & 0x10, 0);  // IRQ 4 masked as the BIOS leaves it
    port.installPort(PortSetup{});
    EXPECT_EQ(port.portAddress(), 0x3F8);
    EXPECT_EQ(port.irq(), 4);
    EXPECT_TRUE(static_cast<bool>(cpu.getVector(0x0C)));
    EXPECT_EQ(ports.in8(Pic::MaskPort), maskBefore & ~0x10);
    EXPECT_EQ(mcr() & ModemControl::InstallLines, ModemControl::InstallLines);
    port.removePort();
    EXPECT_EQ(mcr() & ModemControl::InstallLines, 0);
    EXPECT_FALSE(static_cast<bool>(cpu.getVector(0x0C)));
    EXPECT_EQ(ports.in8(Pic::MaskPort), maskBefore);
}

TEST_F(UartFixture, RemoveWithCarrierKeepsTheCall) {
    port.installPort(PortSetup{});
    uart.setLineInputs(pc::cable::DceLine::Dcd | pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr);
    port.removePort();
    EXPECT_EQ(mcr() & ModemControl::InstallLines, ModemControl::InstallLines);
}

TEST_F(UartFixture, ReceivedBytesReachTheQueueThroughTheInterrupt) {
    PortSetup setup;
    setup.rateOption = 9;
    port.installPort(setup);
    port.programLine(setup);
    std::vector<uint8_t> sent(600);
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<uint8_t>(i * 7);
    }
    uart.lineReceive(sent);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rx.count() < sent.size() && std::chrono::steady_clock::now() < until) {
        (void)uart.service(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(rx.count(), sent.size());
    for (uint8_t expected : sent) {
        ASSERT_EQ(rx.get(), expected);
    }
}

TEST_F(UartFixture, TransmitGoesOutOnlyWithCts) {
    port.installPort(PortSetup{});
    port.programLine(PortSetup{});
    tx.put('O');
    tx.put('K');
    EXPECT_FALSE(tx.pump());
    uart.setLineInputs(pc::cable::DceLine::Cts);
    while (tx.pump()) {
    }
    (void)uart.service(std::chrono::steady_clock::now());
    std::array<uint8_t, 8> out{};
    const size_t n = uart.lineTakeTransmitted(out);
    EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(n)), "OK");
}

struct Com2Fixture : UartFixture {
    Com2Fixture() : UartFixture(0x2F8, 3) {}
};

TEST_F(Com2Fixture, Com2UsesTableAddressIrq3AndVector0B) {
    PortSetup setup;
    setup.comPort = 2;
    port.installPort(setup);
    EXPECT_EQ(port.portAddress(), 0x2F8);
    EXPECT_EQ(port.irq(), 3);
    EXPECT_TRUE(static_cast<bool>(cpu.getVector(0x0B)));
    EXPECT_EQ(ports.in8(Pic::MaskPort) & 0x08, 0);
    // Moving to COM1 restores vector 0Bh and the mask bit first.
    PortSetup com1;
    port.reopenPort(com1);
    EXPECT_FALSE(static_cast<bool>(cpu.getVector(0x0B)));
    EXPECT_NE(ports.in8(Pic::MaskPort) & 0x08, 0);
    EXPECT_EQ(port.portAddress(), 0x3F8);
}

TEST_F(UartFixture, DamagedPortTableMeansNoPortAndNoPicAccess) {
    PortSetup setup;
    setup.portAddresses[0] = 0x0020;  // would hit the 8259
    setup.irqs[0] = 9;
    const uint8_t maskBefore = ports.in8(Pic::MaskPort);
    port.installPort(setup);
    port.programLine(setup);
    EXPECT_EQ(port.portAddress(), 0);
    EXPECT_EQ(ports.in8(Pic::MaskPort), maskBefore);
    port.removePort();
    EXPECT_EQ(ports.in8(Pic::MaskPort), maskBefore);
}

}  // namespace
}  // namespace serial

namespace serial {
namespace {

// A remote far faster than the program: only flow control keeps the queue
// from overflowing, and a hold racing a release must never leave the
// remote held for good. With the FIFO on the handler stores 14 bytes at a
// time, with it off one.
class FlowControlFlood : public ::testing::TestWithParam<uint8_t> {};

TEST_P(FlowControlFlood, UnpacedFloodArrivesWholeAndInOrder) {
    pc::Cpu cpu;
    pc::PortBus ports;
    ports.attach(Pic::CommandPort, 2, cpu.pic());
    int dteFd = -1;
    auto peer = pc::serial::CablePeer::createPair(dteFd);
    pc::serial::Uart::Options options;
    options.paced = false;
    pc::serial::ComPort com1(options, cpu.pic(), std::make_unique<pc::serial::CableLine>(dteFd));
    com1.attachTo(ports);
    FlowControl flow{ports};
    RxQueue rx{flow, cpu};
    TxQueue tx{flow};
    SerialPort port{cpu, ports, flow, rx, tx};
    PortSetup setup;
    setup.flowControl = FlowMode::RtsCts;
    setup.fifoOption = GetParam();
    port.installPort(setup);
    port.programLine(setup);

    constexpr size_t Total = 400000;
    std::vector<uint8_t> data(Total);
    for (size_t i = 0; i < Total; ++i) {
        data[i] = static_cast<uint8_t>(i % 251);
    }
    peer->send(data);
    size_t got = 0;
    size_t taken = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < Total && std::chrono::steady_clock::now() < until) {
        if (rx.count() == 0) {
            std::this_thread::yield();
            continue;
        }
        const uint8_t b = rx.get();
        ASSERT_EQ(b, data[got]) << "at byte " << got << ", discarded " << rx.discardedCount();
        ++got;
        // Now and then the program is slow, so the queue fills to the hold.
        if (++taken % 5000 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    EXPECT_EQ(got, Total);
    EXPECT_EQ(rx.discardedCount(), 0U);
    EXPECT_GT(peer->rtsDrops(), 0U);
    EXPECT_EQ(rx.holdCount(), 0);
    port.removePort();
}

INSTANTIATE_TEST_SUITE_P(FifoOnAndOff, FlowControlFlood, ::testing::Values(uint8_t{1}, uint8_t{2}),
                         [](const auto& p) { return p.param == 1 ? std::string("FifoOn") : std::string("FifoOff"); });

// A queue handed to the transmit interrupt on a paced UART at 115200 bit/s:
// the program's thread starts it with one burst (16 bytes into a 16550A's
// FIFO, one byte with the FIFO off or on an 8250) and sends nothing more;
// the handler refills the transmitter each time it runs empty. Every byte
// arrives once and in order (none written over a full holding register),
// a CTS drop holds what is left until the pump starts again, and at the
// end the interrupt is off (IER 01h).
TEST(TransmitInterrupt, RefillsTheTransmitterFromTheQueue) {
    struct Case {
        const char* name;
        pc::serial::UartKind kind;
        uint8_t fifoOption;
        uint16_t burst;  // sent by the program's one call
        bool ctsDrop;    // the far end holds the line part way through
    };
    const std::vector<Case> cases = {
        {"16550A, FIFO on", pc::serial::UartKind::Ns16550A, 1, 16, false},
        {"16550A, FIFO off", pc::serial::UartKind::Ns16550A, 2, 1, false},
        {"8250", pc::serial::UartKind::Ns8250, 1, 1, false},
        {"16550A, FIFO on, CTS drop", pc::serial::UartKind::Ns16550A, 1, 16, true},
        {"8250, CTS drop", pc::serial::UartKind::Ns8250, 1, 1, true},
    };
    constexpr uint8_t LinesUp = pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr | pc::cable::DceLine::Dcd;
    constexpr auto Bounded = std::chrono::seconds(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::Cpu cpu;
        pc::PortBus ports;
        ports.attach(Pic::CommandPort, 2, cpu.pic());
        int dteFd = -1;
        auto peer = pc::serial::CablePeer::createPair(dteFd);
        ASSERT_NE(peer, nullptr);
        pc::serial::ComPort com1({.base = 0x3F8, .irq = 4, .kind = c.kind, .paced = true}, cpu.pic(),
                                 std::make_unique<pc::serial::CableLine>(dteFd));
        com1.attachTo(ports);
        peer->setLines(LinesUp);
        FlowControl flow{ports};
        RxQueue rx{flow, cpu};
        TxQueue tx{flow};
        SerialPort port{cpu, ports, flow, rx, tx};
        PortSetup setup;
        setup.rateOption = 9;
        setup.fifoOption = c.fifoOption;
        port.installPort(setup);
        port.programLine(setup);
        const auto until = std::chrono::steady_clock::now() + Bounded;
        while (!port.clearToSend() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(port.clearToSend());

        // 600 bytes: about 52 ms of line, many refills.
        std::vector<uint8_t> text(600);
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>((i * 7 + i / 256) % 256);
        for (const uint8_t b : text) tx.put(b);
        EXPECT_EQ(tx.pumpBurst(), c.burst);
        EXPECT_TRUE(tx.interruptCarries());
        EXPECT_EQ(tx.pumpBurst(), 0) << "the interrupt carries the queue";
        if (c.ctsDrop) {
            ASSERT_TRUE(peer->waitForReceived(100, Bounded));
            peer->setLines(pc::cable::DceLine::Dsr | pc::cable::DceLine::Dcd);
            while (port.clearToSend() && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_FALSE(port.clearToSend());
            // What the transmitter held goes no further while CTS is low.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            const size_t held = peer->received().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            EXPECT_EQ(peer->received().size(), held);
            EXPECT_GT(tx.count(), 0);
            peer->setLines(LinesUp);
            // The program's loop pumps on; the first call after CTS is
            // back, or the interrupt still on, carries the rest.
            while (tx.count() != 0 && std::chrono::steady_clock::now() < until) {
                (void)tx.pumpBurst();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_TRUE(peer->waitForReceived(text.size(), Bounded));
        // The far end can have the last byte before the handler has counted
        // it out, and the interrupt goes off only at the transmitter-empty
        // interrupt that follows it.
        while ((tx.count() != 0 || tx.interruptCarries()) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(peer->received(), text);
        EXPECT_EQ(tx.count(), 0);
        EXPECT_FALSE(tx.interruptCarries());
        EXPECT_EQ(ports.in8(0x3F9), 0x01) << "only the receive interrupt stays on";
        port.removePort();
    }
}

}  // namespace
}  // namespace serial
