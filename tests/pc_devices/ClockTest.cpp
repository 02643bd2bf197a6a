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
    EXPECT_EQ(clock.time().hour, 12);
}

}  // namespace
