// The paced UART with the time given by the test: the FIFO fills one
// character time apart, the character time-out comes after four silent
// character times, and the transmitter puts one character on the line per
// character time, THRE before TEMT. Under load an interrupt-driven line is
// released in batches and a full transmit FIFO leaves in one go, still no
// byte before its time; a refill answering the THRE interrupt late keeps
// the line's schedule. No clock is read and nothing sleeps.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "pc/Cpu.h"
#include "pc/serial/Uart.h"
#include "pc/serial/UartRegisterMap.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;
using namespace std::chrono_literals;
using TimePoint = Uart::TimePoint;

constexpr uint16_t Base = 0x3F8;
// 115200 bit/s, 8N1: ten bits a character.
constexpr std::chrono::nanoseconds CharacterTime{86806};

struct TimedUart {
    TimedUart() {
        Uart::Options options;
        options.paced = true;
        uart = std::make_unique<Uart>(options, cpu.pic());
        write(Register::LineControl, 0x83);
        write(Register::Data, 0x01);
        write(Register::InterruptEnable, 0x00);
        write(Register::LineControl, 0x03);
        write(Register::InterruptId, 0xC1);  // FIFO on, trigger level 14
        write(Register::ModemControl, 0x0B);
        uart->setLineInputs(cable::DceLine::Cts | cable::DceLine::Dsr);
    }
    // A time `characters` character times after the start.
    TimePoint at(double characters) const {
        return start + std::chrono::nanoseconds(static_cast<int64_t>(
                           characters * static_cast<double>(CharacterTime.count())));
    }
    uint8_t read(uint16_t offset, double when) {
        return uart->read(static_cast<uint16_t>(Base + offset), at(when));
    }
    void write(uint16_t offset, uint8_t value, double when = 0) {
        uart->write(static_cast<uint16_t>(Base + offset), value, at(when));
    }
    // Bytes the program can take at `when`, taken.
    std::vector<uint8_t> drain(double when) {
        (void)uart->service(at(when));
        std::vector<uint8_t> got;
        while (read(Register::LineStatus, when) & LineStatus::DataReady) {
            got.push_back(read(Register::Data, when));
        }
        return got;
    }

    Cpu cpu;
    std::unique_ptr<Uart> uart;
    TimePoint start = TimePoint{} + 1h;
};

TEST(UartTime, ReceivedBytesEnterTheFifoOneCharacterTimeApart) {
    TimedUart t;
    std::vector<uint8_t> sent(40);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>('A' + i);
    t.uart->lineReceive(sent, t.at(0));
    struct Step {
        double when;
        size_t expect;
    };
    // Each step drains what has arrived by then.
    const Step steps[] = {{0.5, 0},   {1.5, 1},   {5.5, 4},   {5.9, 0},
                          {17.5, 12}, {28.5, 11}, {40.5, 12}, {80, 0}};
    size_t next = 0;
    for (const Step& s : steps) {
        const std::vector<uint8_t> got = t.drain(s.when);
        ASSERT_EQ(got.size(), s.expect) << "at " << s.when << " character times";
        for (uint8_t b : got) EXPECT_EQ(b, sent[next++]);
    }
    EXPECT_EQ(next, sent.size());
}

TEST(UartTime, CharacterTimeOutAfterFourSilentCharacterTimes) {
    TimedUart t;
    t.write(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
    const std::array<uint8_t, 3> sent = {'x', 'y', 'z'};
    t.uart->lineReceive(sent, t.at(0));
    (void)t.uart->service(t.at(3.5));  // all three in, below the trigger level
    EXPECT_EQ(t.read(Register::InterruptId, 3.5) & 0x0F, InterruptId::NonePending);
    (void)t.uart->service(t.at(7.3));
    EXPECT_EQ(t.read(Register::InterruptId, 7.3) & 0x0F, InterruptId::NonePending);
    (void)t.uart->service(t.at(7.6));  // four character times after the FIFO last changed
    EXPECT_EQ(t.read(Register::InterruptId, 7.6) & 0x0F, InterruptId::CharacterTimeout);
    EXPECT_EQ(t.read(Register::Data, 7.6), 'x');
}

TEST(UartTime, TransmitterSendsOneCharacterPerCharacterTime) {
    TimedUart t;
    for (int i = 0; i < 16; ++i) t.write(Register::Data, static_cast<uint8_t>('a' + i), 0);
    struct Step {
        double when;
        size_t onLine;  // new characters on the line since the last step
        uint8_t lsrTransmitBits;
    };
    const Step steps[] = {
        {0.5, 1, 0x00},  // the first character starts at once
        {5.5, 5, 0x00},
        {15.5, 10, 0x20},  // the last character is in the shift register
        {16.5, 0, 0x60},   // and has left it
    };
    std::array<uint8_t, 32> out{};
    size_t total = 0;
    for (const Step& s : steps) {
        (void)t.uart->service(t.at(s.when));
        const size_t got = t.uart->lineTakeTransmitted(out);
        EXPECT_EQ(got, s.onLine) << "at " << s.when << " character times";
        for (size_t i = 0; i < got; ++i) EXPECT_EQ(out[i], 'a' + total + i);
        total += got;
        EXPECT_EQ(t.read(Register::LineStatus, s.when) & 0x60, s.lsrTransmitBits)
            << "at " << s.when << " character times";
    }
}

// The refill answering the THRE interrupt, or written by a program that
// polled LSR and saw THR go from full to empty, continues the line's
// schedule even when the host runs it late, as a PC's handler or polling
// loop would have answered within the character in the shift register; a
// program writing without either, or later than the catch-up limit (50 ms,
// 576 character times), starts when it writes. The first 16 characters go
// out at 0..15 and the FIFO runs empty at 15.
TEST(UartTime, ALateRefillAnsweringTheTransmitInterruptKeepsTheSchedule) {
    constexpr double NoPoll = -1;
    struct Case {
        const char* name;
        uint8_t ier;             // while the first 16 go out
        bool interruptOffFirst;  // IER back to 01h before the refill
        double pollFullAt;       // an LSR read seeing THR full, or NoPoll
        double pollEmptyAt;      // an LSR read seeing THR empty, or NoPoll
        double refillAt;         // character times
        double lookAt;
        size_t onLine;  // refill characters on the line by lookAt
    };
    const Case cases[] = {
        {"refill in time", 0x03, false, NoPoll, NoPoll, 15.5, 31.5, 16},
        {"refill late", 0x03, false, NoPoll, NoPoll, 21, 31.5, 16},
        {"no THRE interrupt, no poll", 0x01, false, NoPoll, NoPoll, 21, 31.5, 11},
        {"interrupt switched off before the write", 0x03, true, NoPoll, NoPoll, 21, 31.5, 11},
        {"refill beyond the catch-up limit", 0x03, false, NoPoll, NoPoll, 700, 700.5, 1},
        {"polled full, then empty, written late", 0x01, false, 10, 21, 21, 31.5, 16},
        {"polled only once it was empty", 0x01, false, NoPoll, 21, 21, 31.5, 11},
        {"polled full, not again before the write", 0x01, false, 10, NoPoll, 21, 31.5, 11},
        {"polled, written beyond the catch-up limit", 0x01, false, 10, 700, 700, 700.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimedUart t;
        t.write(Register::InterruptEnable, c.ier);
        for (int i = 0; i < 16; ++i) t.write(Register::Data, static_cast<uint8_t>('a' + i), 0);
        if (c.pollFullAt != NoPoll) {
            EXPECT_EQ(t.read(Register::LineStatus, c.pollFullAt) & 0x20, 0x00);
        }
        (void)t.uart->service(t.at(15.5));
        std::array<uint8_t, 64> out{};
        ASSERT_EQ(t.uart->lineTakeTransmitted(out), 16U);
        if (c.ier & InterruptEnable::TransmitterHoldingEmpty) {
            EXPECT_EQ(t.read(Register::InterruptId, 15.5) & 0x0F,
                      InterruptId::TransmitterHoldingEmpty);
        }
        if (c.interruptOffFirst)
            t.write(Register::InterruptEnable, 0x01, 15.5);
        if (c.pollEmptyAt != NoPoll) {
            EXPECT_EQ(t.read(Register::LineStatus, c.pollEmptyAt) & 0x20, 0x20);
        }
        for (int i = 0; i < 16; ++i)
            t.write(Register::Data, static_cast<uint8_t>('A' + i), c.refillAt);
        (void)t.uart->service(t.at(c.lookAt));
        const size_t got = t.uart->lineTakeTransmitted(out);
        EXPECT_EQ(got, c.onLine);
        for (size_t i = 0; i < got; ++i) EXPECT_EQ(out[i], 'A' + i);
    }
}

double microseconds(std::chrono::nanoseconds d) { return static_cast<double>(d.count()) / 1000.0; }

// An interrupt handler's view of a paced line: received data enabled,
// OUT2 on, IRQ 4 unmasked at the 8259. Counts the line side's wake-ups.
struct ServicedUart : TimedUart {
    ServicedUart() {
        write(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
        cpu.pic().out8(0x21, 0xA8);  // IRQ 4 unmasked
        uart->setWakeHook([this] { ++wakes; });
        uart->clearWakeRequest();
    }
    // What a handler takes at `when`: RBR while LSR reports data ready.
    size_t handlerDrain(double when) {
        size_t taken = 0;
        while (read(Register::LineStatus, when) & LineStatus::DataReady) {
            (void)read(Register::Data, when);
            ++taken;
        }
        return taken;
    }
    int wakes = 0;
};

// 50 character times at 115200 bit/s are 4.34 ms; the line buffer holds
// either more than a FIFO's worth (a batch) or only a little more than the
// FIFO takes at once.
TEST(UartTime, ALoadedLineIsReleasedInBatchesAHandlerDrainsWithoutWakingTheLine) {
    struct Case {
        const char* name;
        size_t sent;
        size_t takenAt50;   // bytes due by 50 character times, at most the bytes sent
        int lineWakes;      // requests to the I/O thread while the handler drained
        bool batchDeadline;  // service asks to come back one batch interval later
    };
    const Case cases[] = {
        {"backlog", 200, 50, 0, true},
        {"short burst", 20, 20, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicedUart t;
        std::vector<uint8_t> sent(c.sent);
        for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
        t.uart->lineReceive(sent, t.at(0));
        const auto next = t.uart->service(t.at(50));
        ASSERT_TRUE(next.has_value() || !c.batchDeadline);
        if (c.batchDeadline) {
            EXPECT_EQ(*next, t.at(50) + 10ms);
        }
        t.uart->clearWakeRequest();
        t.wakes = 0;
        EXPECT_EQ(t.handlerDrain(50), c.takenAt50);
        EXPECT_EQ(t.wakes, c.lineWakes);
    }
}

// The program about to wait for events takes the next batch: its wait
// ends at the batch's time, and the line side's timer stays at least half a
// batch interval behind it meanwhile (the I/O thread is not woken for it);
// the wait's end releases what is due by then. While batches remain, the
// timer stays set, so a program that stops waiting still gets them; the
// last batch hands the line back to per-byte timing. A wait that ends early
// leaves the batch where it was. 10 ms are 115.2 character times at 115200
// bit/s.
TEST(UartTime, TheProgramsIdleWaitReleasesTheBatchInsteadOfTheLineSide) {
    enum class Next : uint8_t { OneBatchAfterTheWake, TheSameBatch, None };
    struct Case {
        const char* name;
        size_t sent;
        double wokeAfter;  // character times after the I/O thread's release at 50
        size_t taken;      // by the handler once the wait is over
        int lineWakes;
        Next next;  // the batch the program's next wait takes
    };
    const Case cases[] = {
        {"the wait lasts until the batch", 400, 115.2, 115, 0, Next::OneBatchAfterTheWake},
        {"the wait ends early (a key)", 400, 40, 0, 0, Next::TheSameBatch},
        {"the last batch", 70, 115.2, 20, 1, Next::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServicedUart t;
        std::vector<std::optional<TimePoint>> armed;
        t.uart->setBatchTimer([&](std::optional<TimePoint> due) { armed.push_back(due); });
        std::vector<uint8_t> sent(c.sent);
        for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i);
        t.uart->lineReceive(sent, t.at(0));
        // The line side's release while the program runs; its timer is set
        // and service() returns no time for the batch itself.
        EXPECT_FALSE(t.uart->service(t.at(50)).has_value());
        ASSERT_EQ(armed.size(), 1u);
        EXPECT_EQ(armed.back(), std::optional<TimePoint>(t.at(50) + 10ms));
        ASSERT_EQ(t.handlerDrain(50), 50u);
        t.uart->clearWakeRequest();
        t.wakes = 0;

        const auto due = t.uart->takeBatchInIdleWait();
        ASSERT_EQ(due, std::optional<TimePoint>(t.at(50) + 10ms));
        ASSERT_TRUE(armed.back().has_value());
        EXPECT_GE(*armed.back(), *due + 5ms);
        const TimePoint woke = t.at(50 + c.wokeAfter);
        t.uart->idleWaitOver(woke);
        EXPECT_EQ(t.handlerDrain(50 + c.wokeAfter), c.taken);
        EXPECT_EQ(t.wakes, c.lineWakes);
        EXPECT_EQ(armed.back().has_value(), c.next != Next::None);

        const auto next = t.uart->takeBatchInIdleWait();
        switch (c.next) {
            case Next::OneBatchAfterTheWake:
                EXPECT_EQ(next, std::optional<TimePoint>(woke + 10ms));
                break;
            case Next::TheSameBatch:
                EXPECT_EQ(next, due);
                break;
            case Next::None:
                EXPECT_EQ(next, std::nullopt);
                break;
        }
        if (next) {
            ASSERT_TRUE(armed.back().has_value());
            EXPECT_GE(*armed.back(), *next + 5ms);
        }
    }
}

// A program polling LSR without interrupts gets each byte at its time: a
// batch would overrun its FIFO, and its idle wait takes none.
TEST(UartTime, APollingProgramIsNotBatched) {
    TimedUart t;
    std::vector<uint8_t> sent(200, 'p');
    t.uart->lineReceive(sent, t.at(0));
    const auto next = t.uart->service(t.at(10.5));
    ASSERT_TRUE(next.has_value());
    EXPECT_NEAR(microseconds(*next - t.start), microseconds(t.at(11) - t.start), 0.1);  // the next arrival
    EXPECT_FALSE(t.uart->takeBatchInIdleWait().has_value());
    EXPECT_EQ(t.drain(10.5).size(), 10u);
    EXPECT_EQ(t.read(Register::LineStatus, 10.5) & LineStatus::OverrunError, 0);
}

// A full transmit FIFO at 115200 bit/s: the line side is asked back when
// the last character starts, not once per character.
TEST(UartTime, AFullTransmitFifoAsksForOneWakeUp) {
    TimedUart t;
    for (int i = 0; i < 16; ++i) t.write(Register::Data, static_cast<uint8_t>('a' + i), 0);
    const auto next = t.uart->service(t.at(0.5));
    ASSERT_TRUE(next.has_value());
    EXPECT_NEAR(microseconds(*next - t.start), microseconds(t.at(15) - t.start), 0.1);
    (void)t.uart->service(*next);
    std::array<uint8_t, 32> out{};
    EXPECT_EQ(t.uart->lineTakeTransmitted(out), 16u);
}

}  // namespace
}  // namespace pc::serial::test
