// The pacer's rate: bytes move at the programmed rate and framing. The rate
// is the least-squares slope of (time, bytes so far) samples, so one late
// wake of a busy host does not decide the result. These tests run alone
// (RUN_SERIAL): they measure time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "SerialFixture.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;
using SteadyClock = std::chrono::steady_clock;

struct Sample {
    double seconds;
    double bytes;
};

// Bytes per second: slope of the samples' regression line.
double slope(const std::vector<Sample>& samples) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& s : samples) {
        sx += s.seconds;
        sy += s.bytes;
        sxx += s.seconds * s.seconds;
        sxy += s.seconds * s.bytes;
    }
    const double n = static_cast<double>(samples.size());
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

struct RateCase {
    const char* name;
    uint16_t divisor;
    uint8_t lcr;
    double bytesPerSecond;
};

constexpr RateCase RateCases[] = {
    {"2400 bit/s 8N1", 48, 0x03, 240.0},
    {"115200 bit/s 8N1", 1, 0x03, 11520.0},
    {"9600 bit/s 7M2: 11 bits a character", 12, 0x2E, 9600.0 / 11.0},
};

constexpr double MeasureSeconds = 1.0;
constexpr double Tolerance = 0.05;

TEST(UartPacing, ReceiveAtTheProgrammedRate) {
    for (const auto& c : RateCases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so they outlive a handler still running
        // on the delivery thread while the rig is taken down.
        std::mutex mutex;
        std::vector<Sample> samples;
        size_t received = 0;
        SerialRig rig(SerialRig::paced());
        const size_t total = static_cast<size_t>(c.bytesPerSecond * MeasureSeconds);
        const auto start = SteadyClock::now();
        rig.cpu.setVector(Com1Vector, [&](Registers&) {
            while ((rig.in(Register::InterruptId) & 0x07) == InterruptId::ReceivedDataAvailable) {
                rig.in(Register::Data);
                std::lock_guard lock(mutex);
                ++received;
                samples.push_back(
                    {std::chrono::duration<double>(SteadyClock::now() - start).count(),
                     static_cast<double>(received)});
            }
            rig.bus.out8(0x20, 0x20);
        });
        rig.program(c.divisor, c.lcr, 0x81);  // FIFO on, trigger level 8
        rig.out(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
        rig.out(Register::ModemControl, 0x0B);
        rig.unmaskIrq4();
        rig.peer->send(std::vector<uint8_t>(total, 0x55));
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard lock(mutex);
                return received >= total - 8;
            },
            5000ms));
        rig.cpu.setVector(Com1Vector, nullptr);
        std::lock_guard lock(mutex);
        EXPECT_NEAR(slope(samples), c.bytesPerSecond, c.bytesPerSecond * Tolerance);
    }
}

TEST(UartPacing, TransmitAtTheProgrammedRate) {
    for (const auto& c : RateCases) {
        SCOPED_TRACE(c.name);
        SerialRig rig(SerialRig::paced());
        rig.peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr);
        ASSERT_TRUE(eventually(
            [&] { return rig.in(Register::ModemStatus) & ModemStatus::ClearToSend; }));
        rig.program(c.divisor, c.lcr, 0xC7);
        const size_t total = static_cast<size_t>(c.bytesPerSecond * MeasureSeconds);
        const uint8_t mask = c.lcr == 0x2E ? 0x7F : 0xFF;
        // A DOS program polls LSR and refills the 16-byte FIFO when it is
        // empty. Only the stretches where the shift register was still busy
        // at the refill (TEMT clear) count: where this thread came too late
        // and the line fell idle, the gap is the program's, not the pacer's.
        double busySeconds = 0, busyBytes = 0;
        size_t written = 0;
        size_t lastChunk = 0;
        SteadyClock::time_point lastRefill;
        while (written < total) {
            const uint8_t lsr = rig.in(Register::LineStatus);
            if (!(lsr & LineStatus::TransmitterHoldingEmpty)) {
                std::this_thread::yield();
                continue;
            }
            const auto now = SteadyClock::now();
            if (lastChunk > 0 && !(lsr & LineStatus::TransmitterEmpty)) {
                busySeconds += std::chrono::duration<double>(now - lastRefill).count();
                busyBytes += static_cast<double>(lastChunk);
            }
            lastRefill = now;
            lastChunk = std::min<size_t>(16, total - written);
            for (size_t i = 0; i < lastChunk; ++i, ++written) {
                rig.out(Register::Data, static_cast<uint8_t>(written & mask));
            }
        }
        ASSERT_TRUE(rig.peer->waitForReceived(total, 5000ms));
        ASSERT_GT(busyBytes, total / 2.0) << "the test thread kept the line busy too rarely";
        EXPECT_NEAR(busyBytes / busySeconds, c.bytesPerSecond, c.bytesPerSecond * Tolerance);
        const auto got = rig.peer->received();
        for (size_t i = 0; i < total; ++i) {
            ASSERT_EQ(got[i], static_cast<uint8_t>(i & mask)) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace pc::serial::test
