// The pacer's rate: bytes move at the programmed rate and framing. The
// receive rate is the least-squares slope of (time, bytes so far) samples,
// so one late wake of a busy host does not decide the result; the transmit
// rate is checked as never faster on every run, and as the rate on a run
// where the host let the program refill in time. These tests run alone
// (RUN_SERIAL): they measure time.

#include <gtest/gtest.h>

#include <algorithm>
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
            while ((rig.in(Register::InterruptId)&0x07) == InterruptId::ReceivedDataAvailable) {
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

struct TransmitRun {
    size_t written = 0;
    double seconds = 0;     // from the first write until the last byte left the FIFO
    double longestGap = 0;  // between two of this thread's polls
};

// A DOS program polling LSR and refilling the 16-byte FIFO whenever it is
// empty, `total` bytes.
TransmitRun pollAndRefill(SerialRig& rig, size_t total, uint8_t mask) {
    TransmitRun run;
    const SteadyClock::time_point start = SteadyClock::now();
    SteadyClock::time_point lastPoll = start;
    while (run.written < total) {
        const uint8_t lsr = rig.in(Register::LineStatus);
        const auto now = SteadyClock::now();
        run.longestGap =
            std::max(run.longestGap, std::chrono::duration<double>(now - lastPoll).count());
        lastPoll = now;
        if (!(lsr & LineStatus::TransmitterHoldingEmpty)) {
            std::this_thread::yield();
            continue;
        }
        for (size_t i = 0; i < 16 && run.written < total; ++i, ++run.written) {
            rig.out(Register::Data, static_cast<uint8_t>(run.written & mask));
        }
    }
    while (!(rig.in(Register::LineStatus)&LineStatus::TransmitterHoldingEmpty)) {
        std::this_thread::yield();
    }
    run.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    return run;
}

// The pacer puts a character on the line no sooner than a character time
// after the one before, however the host runs; and it makes up the host's
// delays up to PacingCatchUp, so a program that refills in time sends at
// exactly the rate. Whether this thread refilled in time depends on the
// host: a run where it was kept off the CPU longer than that proves nothing
// about the rate, and is tried again.
TEST(UartPacing, TransmitAtTheProgrammedRate) {
    constexpr int Attempts = 5;
    const double inTime = std::chrono::duration<double>(Uart::PacingCatchUp).count() / 2;
    for (const auto& c : RateCases) {
        SCOPED_TRACE(c.name);
        const size_t total = static_cast<size_t>(c.bytesPerSecond * MeasureSeconds);
        const uint8_t mask = c.lcr == 0x2E ? 0x7F : 0xFF;
        bool measured = false;
        for (int attempt = 0; attempt < Attempts && !measured; ++attempt) {
            SerialRig rig(SerialRig::paced());
            rig.peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr);
            ASSERT_TRUE(
                eventually([&] { return rig.in(Register::ModemStatus)&ModemStatus::ClearToSend; }));
            rig.program(c.divisor, c.lcr, 0xC7);
            const TransmitRun run = pollAndRefill(rig, total, mask);
            const double scheduled = static_cast<double>(run.written - 1) / c.bytesPerSecond;
            EXPECT_GE(run.seconds, scheduled * (1 - Tolerance / 10)) << "faster than the rate";
            if (run.longestGap < inTime) {
                EXPECT_NEAR(run.seconds, scheduled, scheduled * Tolerance);
                measured = true;
            }
            ASSERT_TRUE(rig.peer->waitForReceived(run.written, 10000ms));
            const auto got = rig.peer->received();
            for (size_t i = 0; i < run.written; ++i) {
                ASSERT_EQ(got[i], static_cast<uint8_t>(i & mask)) << "byte " << i;
            }
        }
        if (!measured) {
            GTEST_SKIP() << c.name << ": in " << Attempts
                         << " runs the host kept the polling thread waiting longer than the "
                            "pacer makes up; the rate was not measured";
        }
    }
}

}  // namespace
}  // namespace pc::serial::test
