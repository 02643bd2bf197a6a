// The ticks a wait with a deadline names: the whole ticks (54.925 ms each)
// that surely pass before the deadline, and for a loop that checks the
// deadline after each poll at least the next tick.

#include <gtest/gtest.h>

#include <chrono>

#include "ui/QuietTicks.h"

namespace ui::test {
namespace {

using namespace std::chrono_literals;

TEST(DeadlineTicks, WholeTicksBeforeTheDeadline) {
    struct Case {
        std::chrono::nanoseconds remaining;
        uint32_t whole;
        uint32_t toDeadline;
    };
    const Case cases[] = {
        {-5ms, 0, 1},       {0ms, 0, 1},          {54ms, 0, 1},       {54925us, 0, 1},
        {54926us, 1, 1},    {110ms, 2, 2},        {542ms, 9, 9},      {1s, 18, 18},
        {60s, 1092, 1092},  {30h, 0x1800B0, 0x1800B0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remaining.count());
        EXPECT_EQ(wholeTicksWithin(c.remaining), c.whole);
        EXPECT_EQ(ticksToDeadline(c.remaining), c.toDeadline);
    }
}

}  // namespace
}  // namespace ui::test
