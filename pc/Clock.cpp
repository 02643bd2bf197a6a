/*
 * Derives tick counts, dates, times and wait lengths from one number: local nanoseconds since
 * 1970, split into whole days and nanoseconds into the day. In Host mode that number is the host's
 * local time plus m_wallOffsetNanos; in Virtual mode it is m_wallOffsetNanos plus
 * m_virtualElapsed, which advance moves. setWallTime changes the offset and leaves elapsed
 * undisturbed. m_mutex guards the offset, the virtual time and the cached UTC offset; the tick
 * cache is also read without it.
 */
#include "pc/Clock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace pc {

namespace {

constexpr int64_t NanosPerSecond = 1'000'000'000;
constexpr int64_t NanosPerDay = 86'400 * NanosPerSecond;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t days, int& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01, so a leap day is the last day of its year. Day 0 becomes 719468: era
    // 4, year 369 of the era, day 306 of that year, which is month 10 from March, so 1 January;
    // January and February add one to the year, giving 1970.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe) + static_cast<int>(era) * 400 + (month <= 2 ? 1 : 0);
}

int64_t daysFromCivil(int year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// CLOCK_MONOTONIC_COARSE lags the true time by up to one kernel tick; a
// cached tick count is trusted only this far short of its boundary.
constexpr int64_t CoarseMarginNanos = 10'000'000;

int64_t coarseNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Rounds down where plain division rounds toward zero. A time before 1970 thus still has a time of
// day from 0 up: -1 ns is day -1, one nanosecond before its midnight.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

int64_t Clock::LocalOffset::localNanos() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The offset from UTC changes only on whole seconds.
    if (now.tv_sec != second) {
        // second starts at the lowest int64_t, so the first reading comes through here too.
        tm local{};
        localtime_r(&now.tv_sec, &local);
        second = now.tv_sec;
        offsetSeconds = local.tm_gmtoff;
    }
    return (static_cast<int64_t>(now.tv_sec) + offsetSeconds) * NanosPerSecond + now.tv_nsec;
}

Clock::Clock(Mode mode) : m_mode(mode), m_start(std::chrono::steady_clock::now()) {
    if (m_mode == Mode::Virtual) {
        m_wallOffsetNanos = m_localOffset.localNanos();
    }
}

Clock::Duration Clock::elapsed() const {
    std::lock_guard lock(m_mutex);
    if (m_mode == Mode::Virtual) {
        return m_virtualElapsed;
    }
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - m_start);
}

int64_t Clock::wallNanos() const {
    if (m_mode == Mode::Virtual) {
        std::lock_guard lock(m_mutex);
        return m_wallOffsetNanos + m_virtualElapsed.count();
    }
    // Needed although this only reads the time: localNanos may rewrite the cached UTC offset.
    std::lock_guard lock(m_mutex);
    return m_localOffset.localNanos() + m_wallOffsetNanos;
}

// The caller holds m_mutex, so there is one writer at a time. The version is odd while the two
// values change, and the fence keeps the odd version ahead of them; the last store, with release
// order, publishes both under the next even version.
void Clock::TickCache::storeLocked(uint32_t newTicks, int64_t before) {
    const uint32_t v = version.load(std::memory_order_relaxed);
    version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    ticks.store(newTicks, std::memory_order_relaxed);
    currentBefore.store(before, std::memory_order_relaxed);
    version.store(v + 2, std::memory_order_release);
}

uint32_t Clock::biosTicks() const {
    if (m_mode == Mode::Host) {
        // Taken before the full reading, so the boundary lies no sooner
        // than coarse + untilBoundary on the coarse clock.
        const int64_t coarse = coarseNanos();
        const uint32_t version = m_tickCache.version.load(std::memory_order_acquire);
        if ((version & 1) == 0) {
            const int64_t before = m_tickCache.currentBefore.load(std::memory_order_relaxed);
            const uint32_t cached = m_tickCache.ticks.load(std::memory_order_relaxed);
            // Keeps the second look at the version after the two value reads; otherwise a mixed
            // pair could pass the check.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_tickCache.version.load(std::memory_order_relaxed) == version && coarse < before) {
                return cached;
            }
        }
        std::lock_guard lock(m_mutex);
        // Another thread may have refreshed the cache while this one waited for the lock.
        if (coarse < m_tickCache.currentBefore.load(std::memory_order_relaxed)) {
            return m_tickCache.ticks.load(std::memory_order_relaxed);
        }
        const int64_t nanos = m_localOffset.localNanos() + m_wallOffsetNanos;
        const int64_t intoDay = nanos - floorDiv(nanos, NanosPerDay) * NanosPerDay;
        const double exact = static_cast<double>(intoDay) / NanosPerSecond * TicksPerSecond;
        const auto ticks = static_cast<uint32_t>(exact);
        // What is left of the current tick: at exact = 100.25, 0.75 tick or about 41.2 ms, of
        // which the cache may serve 31.2 ms after the margin. With less than the margin left, the
        // stored limit is not after coarse, and the next call reads the full clock again.
        const auto untilBoundary =
            static_cast<int64_t>((std::floor(exact) + 1.0 - exact) / TicksPerSecond * NanosPerSecond);
        // A day holds about 1,573,042.7 ticks at this rate, more than TicksPerDay (1,573,040), so
        // the last count stands until midnight.
        const uint32_t clamped = ticks >= TicksPerDay ? TicksPerDay - 1 : ticks;
        m_tickCache.storeLocked(clamped, coarse + untilBoundary - CoarseMarginNanos);
        return clamped;
    }
    // One reading: two could fall on either side of midnight.
    const int64_t nanos = wallNanos();
    const int64_t intoDay = nanos - floorDiv(nanos, NanosPerDay) * NanosPerDay;
    const auto ticks = static_cast<uint32_t>(static_cast<double>(intoDay) / NanosPerSecond * TicksPerSecond);
    return ticks >= TicksPerDay ? TicksPerDay - 1 : ticks;
}

Clock::Duration Clock::untilBoundary(int64_t intoDay, uint32_t count) {
    const double ticks = static_cast<double>(intoDay) / NanosPerSecond * TicksPerSecond;
    const double target = std::floor(ticks) + count;
    // Just past the boundary, so that a reading then sees the new count.
    // The last count of the day is read until midnight, where the next
    // change is.
    const int64_t boundary =
        (target >= TicksPerDay ? NanosPerDay
                               : static_cast<int64_t>(std::ceil(target / TicksPerSecond * NanosPerSecond))) +
        1000;
    return Duration(std::max<int64_t>(boundary - intoDay, 0));
}

Clock::Duration Clock::untilNextTick() const {
    const int64_t nanos = wallNanos();
    return untilBoundary(nanos - floorDiv(nanos, NanosPerDay) * NanosPerDay, 1);
}

Clock::Duration Clock::untilTicksAfter(uint32_t seenTick, uint32_t ticks) const {
    // One reading for the count and the boundary, so no tick falls between.
    const int64_t nanos = wallNanos();
    const int64_t intoDay = nanos - floorDiv(nanos, NanosPerDay) * NanosPerDay;
    const auto exact = static_cast<uint32_t>(static_cast<double>(intoDay) / NanosPerSecond * TicksPerSecond);
    const uint32_t now = exact >= TicksPerDay ? TicksPerDay - 1 : exact;
    // Adding a day before subtracting keeps the unsigned result from wrapping below zero: seen
    // 1,573,038 and now 2 gives 4 ticks passed.
    const uint32_t passed = (now + TicksPerDay - seenTick % TicksPerDay) % TicksPerDay;
    if (passed >= ticks) {
        return Duration::zero();
    }
    return untilBoundary(intoDay, ticks - passed);
}

DosDate Clock::date() const {
    // date and time each take their own reading, so a pair of calls can fall on either side of
    // midnight.
    const int64_t days = floorDiv(wallNanos(), NanosPerDay);
    int year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    DosDate d;
    d.year = static_cast<uint16_t>(year);
    d.month = static_cast<uint8_t>(month);
    d.day = static_cast<uint8_t>(day);
    // 1970-01-01 was a Thursday (4).
    d.weekday = static_cast<uint8_t>(((days % 7) + 7 + 4) % 7);
    return d;
}

DosTime Clock::time() const {
    const int64_t nanos = wallNanos();
    const int64_t intoDay = nanos - floorDiv(nanos, NanosPerDay) * NanosPerDay;
    const int64_t seconds = intoDay / NanosPerSecond;
    DosTime t;
    t.hour = static_cast<uint8_t>(seconds / 3600);
    t.minute = static_cast<uint8_t>(seconds / 60 % 60);
    t.second = static_cast<uint8_t>(seconds % 60);
    t.hundredths = static_cast<uint8_t>(intoDay % NanosPerSecond / 10'000'000);
    return t;
}

void Clock::setWallTime(const DosDate& date, const DosTime& time) {
    const int64_t target = daysFromCivil(date.year, date.month, date.day) * NanosPerDay +
                           ((time.hour * 60 + time.minute) * 60 + time.second) * NanosPerSecond +
                           time.hundredths * 10'000'000LL;
    std::lock_guard lock(m_mutex);
    if (m_mode == Mode::Virtual) {
        m_wallOffsetNanos = target - m_virtualElapsed.count();
    } else {
        m_wallOffsetNanos = target - m_localOffset.localNanos();
        // No coarse time is below this limit, so the next biosTicks recomputes the count with the
        // new offset.
        m_tickCache.storeLocked(0, std::numeric_limits<int64_t>::min());
    }
}

void Clock::advance(Duration by) {
    std::lock_guard lock(m_mutex);
    // Zero and negative steps are ignored, so virtual time never runs backwards.
    if (m_mode == Mode::Virtual && by.count() > 0) {
        m_virtualElapsed += by;
    }
}

}  // namespace pc
