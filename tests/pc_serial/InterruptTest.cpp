#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "SerialFixture.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;

// An interrupt-driven receiver written as a DOS program writes one: it reads
// IIR, takes bytes while it reports received data, then reads LSR and MSR and
// gives the 8259 its EOI. Bytes go into a ring the program drains; at the
// hold mark it drops RTS, and the program raises RTS again below the release
// mark (the terminal's receive queue works the same way).
class Receiver {
public:
    static constexpr size_t RingBytes = 2048;
    static constexpr size_t HoldAt = 1280;
    static constexpr size_t ReleaseBelow = 512;

    explicit Receiver(SerialRig& rig) : m_rig(rig) {
        rig.cpu.setVector(Com1Vector, [this](Registers&) { handle(); });
    }
    ~Receiver() { m_rig.cpu.setVector(Com1Vector, nullptr); }

    // Takes what has arrived; raises RTS again when the ring has drained.
    // The release is checked on every call, not only per byte taken: the
    // handler runs on another thread and may hold after the last byte went.
    size_t take(std::vector<uint8_t>& into, size_t most) {
        size_t taken = 0;
        while (taken < most && m_count.load() > 0) {
            into.push_back(m_ring[m_tail]);
            m_tail = (m_tail + 1) % RingBytes;
            --m_count;
            ++taken;
            releaseIfDrained();
        }
        releaseIfDrained();
        return taken;
    }

    void releaseIfDrained() {
        if (m_held.load() && m_count.load() < ReleaseBelow) {
            m_held = false;
            m_rig.out(Register::ModemControl, 0x0B);
        }
    }

    size_t interrupts() const { return m_interrupts.load(); }
    size_t discarded() const { return m_discarded.load(); }
    bool sawOverrun() const { return m_overrun.load(); }
    bool ranOffMainThread() const { return m_offMainThread.load(); }

private:
    void handle() {
        ++m_interrupts;
        if (std::this_thread::get_id() != m_mainThread) {
            m_offMainThread = true;
        }
        for (;;) {
            const uint8_t iir = m_rig.in(Register::InterruptId);
            if ((iir & 0x07) != InterruptId::ReceivedDataAvailable) {
                if (m_rig.in(Register::LineStatus) & LineStatus::OverrunError) {
                    m_overrun = true;
                }
                m_rig.in(Register::ModemStatus);
                break;
            }
            const uint8_t byte = m_rig.in(Register::Data);
            if (m_count.load() >= RingBytes) {
                ++m_discarded;
                continue;
            }
            m_ring[m_head] = byte;
            m_head = (m_head + 1) % RingBytes;
            if (++m_count == HoldAt && !m_held.load()) {
                // RTS drops before the hold is visible, so the program's
                // release always comes after it.
                m_rig.out(Register::ModemControl, 0x09);
                m_held = true;
            }
        }
        m_rig.bus.out8(0x20, 0x20);
    }

    SerialRig& m_rig;
    std::thread::id m_mainThread = std::this_thread::get_id();
    uint8_t m_ring[RingBytes] = {};
    size_t m_head = 0, m_tail = 0;
    std::atomic<size_t> m_count{0};
    std::atomic<bool> m_held{false};
    std::atomic<size_t> m_interrupts{0}, m_discarded{0};
    std::atomic<bool> m_overrun{false}, m_offMainThread{false};
};

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

void openPort(SerialRig& rig, uint8_t fcr) {
    rig.program(1, 0x03, fcr);
    rig.out(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
    rig.out(Register::ModemControl, 0x0B);
    rig.unmaskIrq4();
}

std::vector<uint8_t> drain(Receiver& receiver, size_t expected,
                           std::chrono::milliseconds timeout = 10000ms) {
    std::vector<uint8_t> got;
    eventually(
        [&] {
            receiver.take(got, expected);
            return got.size() >= expected;
        },
        timeout);
    return got;
}

TEST(UartInterrupts, DeliverBytesToTheHandlerOnItsOwnThread) {
    struct Case {
        const char* name;
        uint8_t fcr;
    };
    for (const Case c : {Case{"FIFO off", 0x00}, Case{"FIFO trigger 14", 0xC1},
                         Case{"FIFO trigger 1", 0x01}}) {
        SCOPED_TRACE(c.name);
        SerialRig rig;
        Receiver receiver(rig);
        openPort(rig, c.fcr);
        const auto sent = pattern(1000);  // not a multiple of 14: the tail needs the time-out
        rig.peer->send(sent);
        EXPECT_EQ(drain(receiver, sent.size()), sent);
        EXPECT_TRUE(receiver.ranOffMainThread());
        EXPECT_FALSE(receiver.sawOverrun());
    }
}

TEST(UartInterrupts, NoInterruptWhileMaskedAtThe8259) {
    SerialRig rig;
    Receiver receiver(rig);
    openPort(rig, 0xC1);
    rig.bus.out8(0x21, 0xFF);
    rig.peer->send(pattern(100));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(receiver.interrupts(), 0u);
    rig.unmaskIrq4();
    EXPECT_EQ(drain(receiver, 100).size(), 100u);
}

TEST(UartInterrupts, CriticalSectionDefersTheHandlerWithoutLoss) {
    SerialRig rig(SerialRig::paced());
    Receiver receiver(rig);
    openPort(rig, 0xC1);
    const auto sent = pattern(600);
    {
        InterruptsDisabled cli(rig.cpu);
        rig.peer->send(sent);
        std::this_thread::sleep_for(150ms);  // ~1700 character times at 115200 bit/s
        EXPECT_EQ(receiver.interrupts(), 0u);
    }
    EXPECT_EQ(drain(receiver, sent.size()), sent);
    EXPECT_FALSE(receiver.sawOverrun());
}

TEST(UartInterrupts, SlowReaderWithRtsFlowControlLosesNothingOfOneMegabyte) {
    SerialRig rig;
    Receiver receiver(rig);
    openPort(rig, 0xC1);
    const auto sent = pattern(1 << 20);
    rig.peer->send(sent);
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        // A reader far slower than the line: 1 KB, then a pause.
        if (receiver.take(got, 1024) == 0) {
            std::this_thread::sleep_for(100us);
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_EQ(receiver.discarded(), 0u);
    EXPECT_FALSE(receiver.sawOverrun());
    EXPECT_GT(rig.peer->rtsDrops(), 10u);
}

// Paced at 115200 bit/s: a byte every 87 us reaches the UART whether or not
// anyone is there to take it.
TEST(UartInterrupts, OverrunOnlyWhenTheProgramLeavesTheReceiverUnserviced) {
    enum class Setup : uint8_t { InterruptNotEnabled, MaskedAt8259, Out2Off, Serviced };
    struct Case {
        const char* name;
        Setup setup;
        bool overrun;
    };
    const Case cases[] = {
        {"IER bit 0 clear", Setup::InterruptNotEnabled, true},
        {"IRQ masked", Setup::MaskedAt8259, true},
        {"OUT2 off", Setup::Out2Off, true},
        {"handler installed and enabled", Setup::Serviced, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(SerialRig::paced());
        Receiver receiver(rig);
        openPort(rig, 0xC1);
        switch (c.setup) {
            case Setup::InterruptNotEnabled:
                rig.out(Register::InterruptEnable, 0);
                break;
            case Setup::MaskedAt8259:
                rig.bus.out8(0x21, 0xFF);
                break;
            case Setup::Out2Off:
                rig.out(Register::ModemControl, 0x03);
                break;
            case Setup::Serviced:
                break;
        }
        const auto sent = pattern(200);
        rig.peer->send(sent);
        if (c.overrun) {
            ASSERT_TRUE(eventually(
                [&] { return rig.in(Register::LineStatus) & LineStatus::OverrunError; }));
            // The FIFO kept the first 16 bytes; the rest were lost.
            std::this_thread::sleep_for(50ms);
            std::vector<uint8_t> kept;
            while (rig.in(Register::LineStatus) & LineStatus::DataReady) {
                kept.push_back(rig.in(Register::Data));
            }
            EXPECT_EQ(kept, std::vector<uint8_t>(sent.begin(), sent.begin() + 16));
        } else {
            EXPECT_EQ(drain(receiver, sent.size()), sent);
            EXPECT_FALSE(receiver.sawOverrun());
        }
    }
}

// The I/O thread raises the line as bytes arrive while the handler lowers it
// as it takes them, each passing the change to the 8259 after the UART's own
// lock: whichever gets there last, the line must end low once every byte is
// taken, or a level-sensitive line would deliver interrupts for nothing.
TEST(UartInterrupts, TheLineFallsOnceEveryBurstIsTaken) {
    struct Case {
        const char* name;
        bool paced;
        uint8_t fcr;
    };
    for (const Case c : {Case{"unpaced, trigger 14", false, 0xC1}, Case{"unpaced, FIFO off", false, 0x00},
                         Case{"paced, trigger 14", true, 0xC1}, Case{"paced, trigger 1", true, 0x01}}) {
        SCOPED_TRACE(c.name);
        SerialRig rig(c.paced ? SerialRig::paced() : SerialRig::unpaced());
        Receiver receiver(rig);
        openPort(rig, c.fcr);
        std::vector<uint8_t> got;
        size_t sent = 0;
        for (size_t burst = 0; burst < 60; ++burst) {
            const auto bytes = pattern(1 + burst % 37);
            rig.peer->send(bytes);
            sent += bytes.size();
            ASSERT_TRUE(eventually([&] {
                receiver.take(got, sent);
                return got.size() >= sent;
            })) << "burst " << burst;
            ASSERT_TRUE(eventually([&] { return !rig.irqLineActive(); }))
                << "line left raised after burst " << burst;
        }
        // Quiet, nothing is delivered any more.
        const size_t interrupts = receiver.interrupts();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(receiver.interrupts(), interrupts);
        EXPECT_FALSE(receiver.sawOverrun());
    }
}

}  // namespace
}  // namespace pc::serial::test

namespace pc::serial::test {
namespace {

// An unpaced UART whose line buffer filled up: the I/O thread leaves the
// line unread until the handler's RBR reads (taken without the lock) have
// emptied half of it, and is woken then, so the line never stays stopped.
TEST(UartInterrupts, AFullLineIsReadAgainOnceTheHandlerTookHalf) {
    for (const uint8_t fcr : {uint8_t{0x00}, uint8_t{0xC1}}) {
        SCOPED_TRACE(fcr == 0 ? "FIFO off" : "trigger 14");
        Cpu cpu;
        PortBus bus;
        Uart::Options options;
        options.paced = false;
        Uart uart(options, cpu.pic());
        bus.attach(Com1, RegisterCount, uart);
        std::atomic<int> wakes{0};
        uart.setWakeHook([&] { ++wakes; });
        bus.out8(Com1 + Register::InterruptId, fcr);
        bus.out8(Com1 + Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
        bus.out8(Com1 + Register::ModemControl,
                 ModemControl::Dtr | ModemControl::Rts | ModemControl::Out2);
        uart.clearWakeRequest();
        const size_t capacity = Uart::LineBufferBytes;
        std::vector<uint8_t> flood(capacity - capacity / 8);
        for (size_t i = 0; i < flood.size(); ++i) {
            flood[i] = static_cast<uint8_t>(i * 7);
        }
        uart.lineReceive(flood);
        ASSERT_FALSE(uart.lineWantsInput());
        const int wakesBefore = wakes.load();
        // Up to one byte short of half the buffer free: still held.
        const size_t held = capacity / 2 - capacity / 8 - 1;
        size_t taken = 0;
        for (; taken < held; ++taken) {
            ASSERT_TRUE(bus.in8(Com1 + Register::LineStatus) & LineStatus::DataReady);
            ASSERT_EQ(bus.in8(Com1 + Register::Data), flood[taken]) << "byte " << taken;
        }
        EXPECT_FALSE(uart.lineWantsInput());
        EXPECT_EQ(wakes.load(), wakesBefore);
        ASSERT_EQ(bus.in8(Com1 + Register::Data), flood[taken]);
        EXPECT_TRUE(uart.lineWantsInput());
        EXPECT_EQ(wakes.load(), wakesBefore + 1);
        uart.setWakeHook(nullptr);
    }
}

}  // namespace
}  // namespace pc::serial::test
