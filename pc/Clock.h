#pragma once
// Time of the virtual PC: the BIOS tick counter, the DOS date and time, and a
// monotonic clock for waits. The clock follows the host clock, optionally
// shifted (so a test can start at 23:59:58), or runs virtually: then it moves
// only when a test advances it or the program waits, and waits take no real
// time. Nothing outside pc/ reads the host clock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>

namespace pc {

// BIOS timer rate: 1,193,182 Hz / 65,536.
inline constexpr double TicksPerSecond = 1193182.0 / 65536.0;
inline constexpr uint32_t TicksPerDay = 0x1800B0;

struct DosDate {
    uint16_t year = 1980;  // 1980..2107
    uint8_t month = 1;     // 1..12
    uint8_t day = 1;       // 1..31
    uint8_t weekday = 2;   // 0 = Sunday
};

struct DosTime {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
public:
    enum class Mode : uint8_t { Host, Virtual };
    using Duration = std::chrono::nanoseconds;

    explicit Clock(Mode mode = Mode::Host);

    Mode mode() const { return m_mode; }

    // Monotonic time since the clock was made; waits are measured in it.
    Duration elapsed() const;

    // BIOS tick count since midnight (0040:006C), wraps at TicksPerDay.
    uint32_t biosTicks() const;
    // Time left until the tick count next changes.
    Duration untilNextTick() const;
    // Time left until the count reads `ticks` ticks after `seenTick`, a
    // count read earlier (counted across midnight's wrap): zero once it
    // does, and at most until midnight, where the count starts again.
    Duration untilTicksAfter(uint32_t seenTick, uint32_t ticks) const;
    DosDate date() const;
    DosTime time() const;

    // Shift the wall time so that "now" reads as the given local date and
    // time. Works in both modes.
    void setWallTime(const DosDate& date, const DosTime& time);

    // Virtual mode only: move time forward (waits in progress see it).
    void advance(Duration by);

private:
    // Local wall time in nanoseconds since 1970-01-01 00:00 local.
    int64_t wallNanos() const;
    // From `intoDay` (nanoseconds since midnight) to just past the tick
    // boundary `count` ticks on, or just past midnight if that is sooner.
    static Duration untilBoundary(int64_t intoDay, uint32_t count);

    // The host's local wall time, with the offset from UTC looked up once
    // per second rather than on every reading (the main loop reads the
    // clock on every pass). Used under m_mutex.
    struct LocalOffset {
        int64_t localNanos();
        int64_t second = std::numeric_limits<int64_t>::min();
        int64_t offsetSeconds = 0;
    };

    // Host mode: the last tick count read from the host clock, and the
    // coarse monotonic time (cheap to read) before which it is certainly
    // still the count, so a loop reading the count on every pass reads the
    // full clock about once a tick. Written under m_mutex, read without it:
    // an odd version means a write is under way, and a reader that sees the
    // version change while it read takes the locked path instead.
    struct TickCache {
        std::atomic<uint32_t> version{0};
        std::atomic<uint32_t> ticks{0};
        std::atomic<int64_t> currentBefore{std::numeric_limits<int64_t>::min()};
        void storeLocked(uint32_t newTicks, int64_t before);
    };

    Mode m_mode;
    mutable std::mutex m_mutex;
    mutable LocalOffset m_localOffset;
    mutable TickCache m_tickCache;
    std::chrono::steady_clock::time_point m_start;
    Duration m_virtualElapsed{0};
    int64_t m_wallOffsetNanos = 0;  // added to host local time (Host) or
                                    // the wall time at elapsed 0 (Virtual)
};

}  // namespace pc
