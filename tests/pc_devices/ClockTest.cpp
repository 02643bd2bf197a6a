/*
 * Checks the clock's date, time of day and BIOS tick count, chiefly around midnight, where the
 * date moves on and the count starts again at 0. Nearly all tests use the virtual mode: they set a
 * wall time, advance it by an exact amount and read the result, so nothing depends on the speed of
 * the host. The last group feeds a tick count read earlier to untilTicksAfter and checks that the
 * returned wait ends where it should.
 */
#include <gtest/gtest.h>

#include "pc/Clock.h"

using namespace std::chrono_literals;

namespace {

struct MidnightCase {
    const char* name;
    pc::DosDate startDate;
    pc::DosTime startTime;
    pc::Clock::Duration advance;
    pc::DosDate expectDate;
    uint8_t expectHour, expectMinute, expectSecond;
};

class ClockMidnight : public testing::TestWithParam<MidnightCase> {};

TEST_P(ClockMidnight, DateAndTicksFollowVirtualTime) {
    const MidnightCase& c = GetParam();
    pc::Clock clock(pc::Clock::Mode::Virtual);
    clock.setWallTime(c.startDate, c.startTime);
    clock.advance(c.advance);
    const pc::DosDate d = clock.date();
    const pc::DosTime t = clock.time();
    EXPECT_EQ(d.year, c.expectDate.year);
    EXPECT_EQ(d.month, c.expectDate.month);
    EXPECT_EQ(d.day, c.expectDate.day);
    EXPECT_EQ(d.weekday, c.expectDate.weekday);
    EXPECT_EQ(t.hour, c.expectHour);
    EXPECT_EQ(t.minute, c.expectMinute);
    EXPECT_EQ(t.second, c.expectSecond);
    // The count is compared with the whole seconds of the expected time: 10:01:30 is 36,090 s, or
    // about 657,073 ticks. The tolerance of 19 is a little more than one second's worth (18.2).
    const double seconds = (c.expectHour * 60 + c.expectMinute) * 60 + c.expectSecond;
    EXPECT_NEAR(clock.biosTicks(), seconds * pc::TicksPerSecond, 19.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClockMidnight,
    testing::Values(
        MidnightCase{"SameDay", {2026, 12, 22, 2}, {10, 0, 0, 0}, 90s, {2026, 12, 22, 2}, 10, 1, 30},
        MidnightCase{"AcrossMidnight", {2026, 12, 22, 2}, {23, 59, 58, 0}, 3s, {2026, 12, 23, 3}, 0, 0, 1},
        MidnightCase{"AcrossYearEnd", {1999, 12, 31, 5}, {23, 59, 59, 0}, 2s, {2000, 1, 1, 6}, 0, 0, 1},
        MidnightCase{"LeapDay", {2024, 2, 28, 3}, {23, 0, 0, 0}, 3600s, {2024, 2, 29, 4}, 0, 0, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Clock, TicksWrapToZeroAtMidnight) {
    pc::Clock clock(pc::Clock::Mode::Virtual);
    clock.setWallTime({2026, 12, 22, 2}, {23, 59, 59, 90});
    EXPECT_GT(clock.biosTicks(), pc::TicksPerDay - 20);
    // Leads from 23:59:59.90 to 00:00:00.10, where the count is 1.
    clock.advance(200ms);
    EXPECT_LT(clock.biosTicks(), 5u);
}

TEST(Clock, VirtualTimeMovesOnlyWhenAdvanced) {
    pc::Clock clock(pc::Clock::Mode::Virtual);
    const auto before = clock.elapsed();
    EXPECT_EQ(clock.elapsed(), before);
    clock.advance(5ms);
    EXPECT_EQ(clock.elapsed() - before, pc::Clock::Duration(5ms));
}

TEST(Clock, HostTimeCanBeShifted) {
    pc::Clock clock(pc::Clock::Mode::Host);
    clock.setWallTime({2001, 6, 15, 5}, {12, 30, 0, 0});
    const pc::DosDate d = clock.date();
    EXPECT_EQ(d.year, 2001);
    EXPECT_EQ(d.month, 6);
    EXPECT_EQ(d.day, 15);
    // Host time runs on between setWallTime and the reads, so minutes and seconds are not
    // compared. Starting at half past leaves the hour and the date far from changing.
    EXPECT_EQ(clock.time().hour, 12);
}

}  // namespace

namespace {

// The wait for a count some ticks after one read earlier: the count read
// once the wait is over, and just before its end, on the virtual clock.
struct TicksAfterCase {
    const char* name;
    pc::DosTime start;
    int32_t seenBack;  // ticks before the count at the start
    uint32_t ticks;
    // Unused when expectZero is set. In EndsAtMidnight, 20 ticks after 1,573,039 lies beyond the
    // day's last count, and the wait is over as soon as the count falls to 0.
    uint32_t expectAtEnd;  // the count once the wait is over
    bool expectZero;
};

class ClockTicksAfter : public testing::TestWithParam<TicksAfterCase> {};

TEST_P(ClockTicksAfter, WaitEndsJustPastTheNamedCount) {
    const TicksAfterCase& c = GetParam();
    pc::Clock clock(pc::Clock::Mode::Virtual);
    clock.setWallTime({2026, 12, 22, 2}, c.start);
    const uint32_t now = clock.biosTicks();
    // Adding a full day first keeps the unsigned subtraction from going below zero. In
    // ReadBeforeMidnight the count is 1 and seenBack 3, which gives 1,573,038; seven ticks after
    // that is count 5 of the new day.
    const uint32_t seen = (now + pc::TicksPerDay - static_cast<uint32_t>(c.seenBack)) % pc::TicksPerDay;
    const pc::Clock::Duration wait = clock.untilTicksAfter(seen, c.ticks);
    if (c.expectZero) {
        EXPECT_EQ(wait, pc::Clock::Duration::zero());
        return;
    }
    ASSERT_GT(wait, 2us);
    // Stopping 2 us short and then going the rest of the way pins the wait from both sides: the
    // count must not be there yet, and must be there at the end. The assertion above keeps this
    // advance positive.
    clock.advance(wait - 2us);
    const uint32_t before = clock.biosTicks();
    EXPECT_NE(before, c.expectAtEnd) << "the wait ended later than needed";
    clock.advance(2us);
    EXPECT_EQ(clock.biosTicks(), c.expectAtEnd);
}

// 10:00:00 is tick 655,434 (36,000 s at 1,193,182 / 65,536 ticks a
// second: 655,434.45); 23:59:59.95 reads 1,573,039, the last count of the
// day (0x1800B0 - 1), midnight is tick 0 and 00:00:00.10 tick 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockTicksAfter,
    testing::Values(TicksAfterCase{"NextTick", {10, 0, 0, 0}, 0, 1, 655435, false},
                    TicksAfterCase{"SevenOn", {10, 0, 0, 0}, 0, 7, 655441, false},
                    TicksAfterCase{"ReadTwoTicksAgo", {10, 0, 0, 0}, 2, 7, 655439, false},
                    TicksAfterCase{"NamedCountAlreadyHere", {10, 0, 0, 0}, 7, 7, 0, true},
                    TicksAfterCase{"NamedCountPassed", {10, 0, 0, 0}, 9, 7, 0, true},
                    TicksAfterCase{"EndsAtMidnight", {23, 59, 59, 95}, 0, 20, 0, false},
                    TicksAfterCase{"ReadBeforeMidnight", {0, 0, 0, 10}, 3, 7, 5, false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
