#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "SerialFixture.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;
using SteadyClock = std::chrono::steady_clock;

struct RateCase {
    const char* name;
    uint16_t divisor;
    double bytesPerSecond;  // 8N1: ten bits a character
};

constexpr RateCase RateCases[] = {
    {"2400 bit/s", 48, 240.0},
    {"115200 bit/s", 1, 11520.0},
};

constexpr double MeasureSeconds = 1.0;
constexpr double Tolerance = 0.05;

TEST(UartPacing, ReceiveAtTheProgrammedRate) {
    for (const auto& c : RateCases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(SerialRig::paced());
        const size_t total = static_cast<size_t>(c.bytesPerSecond * MeasureSeconds) + 1;
        std::atomic<size_t> received{0};
        SteadyClock::time_point first, last;
        rig.cpu.setVector(Com1Vector, [&](Registers&) {
            while ((rig.in(Register::InterruptId) & 0x07) == InterruptId::ReceivedDataAvailable) {
                rig.in(Register::Data);
                const auto now = SteadyClock::now();
                if (received.load() == 0) {
                    first = now;
                }
                last = now;
                ++received;
            }
            rig.bus.out8(0x20, 0x20);
        });
        rig.program(c.divisor, 0x03, 0x00);  // FIFO off: an interrupt per byte
        rig.out(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
        rig.out(Register::ModemControl, 0x0B);
        rig.unmaskIrq4();
        rig.peer->send(std::vector<uint8_t>(total, 0x55));
        ASSERT_TRUE(SerialRig::eventually([&] { return received.load() >= total; }, 5000ms));
        const double seconds = std::chrono::duration<double>(last - first).count();
        const double rate = static_cast<double>(total - 1) / seconds;
        EXPECT_NEAR(rate, c.bytesPerSecond, c.bytesPerSecond * Tolerance);
        rig.cpu.setVector(Com1Vector, nullptr);
    }
}

TEST(UartPacing, TransmitAtTheProgrammedRate) {
    for (const auto& c : RateCases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(SerialRig::paced());
        rig.peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr);
        ASSERT_TRUE(SerialRig::eventually([&] { return rig.in(Register::ModemStatus) & ModemStatus::ClearToSend; }));
        rig.program(c.divisor, 0x03, 0xC7);
        const size_t total = static_cast<size_t>(c.bytesPerSecond * MeasureSeconds);
        size_t written = 0;
        const auto start = SteadyClock::now();
        while (written < total) {
            if (rig.in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty) {
                for (int i = 0; i < 16 && written < total; ++i, ++written) {
                    rig.out(Register::Data, static_cast<uint8_t>(written));
                }
            } else {
                std::this_thread::sleep_for(200us);
            }
        }
        ASSERT_TRUE(rig.peer->waitForReceived(total, 5000ms));
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        const double rate = static_cast<double>(total) / seconds;
        EXPECT_NEAR(rate, c.bytesPerSecond, c.bytesPerSecond * Tolerance);
        const auto got = rig.peer->received();
        for (size_t i = 0; i < total; ++i) {
            ASSERT_EQ(got[i], static_cast<uint8_t>(i));
        }
    }
}

TEST(UartPacing, FramingChangesTheCharacterTime) {
    // 7 data bits, mark parity, 2 stop bits: 11 bits a character.
    SerialRig rig(SerialRig::paced());
    rig.peer->setLines(cable::DceLine::Cts);
    ASSERT_TRUE(SerialRig::eventually([&] { return rig.in(Register::ModemStatus) & ModemStatus::ClearToSend; }));
    rig.program(12, 0x2E, 0xC7);  // 9600 bit/s
    constexpr double expected = 9600.0 / 11.0;
    const size_t total = 436;  // half a second
    size_t written = 0;
    const auto start = SteadyClock::now();
    while (written < total) {
        if (rig.in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty) {
            for (int i = 0; i < 16 && written < total; ++i, ++written) {
                rig.out(Register::Data, 'x');
            }
        } else {
            std::this_thread::sleep_for(200us);
        }
    }
    ASSERT_TRUE(rig.peer->waitForReceived(total, 5000ms));
    const double rate = total / std::chrono::duration<double>(SteadyClock::now() - start).count();
    EXPECT_NEAR(rate, expected, expected * Tolerance);
}

}  // namespace
}  // namespace pc::serial::test
