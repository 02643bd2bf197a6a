// The paced UART with the time given by the test: the FIFO fills one
// character time apart, the character time-out comes after four silent
// character times, and the transmitter puts one character on the line per
// character time, THRE before TEMT. No clock is read and nothing sleeps.

#include <gtest/gtest.h>

#include <array>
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

}  // namespace
}  // namespace pc::serial::test
