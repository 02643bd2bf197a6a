// How long the cursor blink and the online time may go without a step:
// the ticks each state names, and a terminal stepped only at the ticks it
// names against one stepped at every tick, pixel for pixel at every tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "tests/terminal/TerminalRig.h"

namespace terminal::test {
namespace {

using namespace std::chrono_literals;

// A cycle of 13 ticks: the mark shown for ticks 0..6 after a restart,
// hidden for 7..12, restarted at 13.
struct BlinkCase {
    const char* name;
    uint32_t sinceRestart;  // ticks between the restart and the step
    bool markTakenDown;     // hidden again after the step, as a fed byte does
    uint32_t quiet;
};

class QuietBlink : public testing::TestWithParam<BlinkCase> {};

TEST_P(QuietBlink, NamesTheNextPhase) {
    const BlinkCase& c = GetParam();
    auto rig = std::make_unique<TerminalRig>();
    rig->clock.setWallTime({2026, 12, 22, 2}, {10, 0, 0, 0});
    const uint32_t now = rig->clock.biosTicks();
    rig->terminal.restartBlink(now - c.sinceRestart);
    rig->terminal.blinkStep(now);
    if (c.markTakenDown) {
        rig->terminal.hideCursor();
    }
    EXPECT_EQ(rig->terminal.quietTicks(now), c.quiet);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietBlink,
    testing::Values(BlinkCase{"JustRestarted", 0, false, 7}, BlinkCase{"ShownThreeTicks", 3, false, 4},
                    BlinkCase{"LastShownTick", 6, false, 1}, BlinkCase{"FirstHiddenTick", 7, false, 6},
                    BlinkCase{"LastHiddenTick", 12, false, 1},
                    // The restart draws nothing; the next tick shows the mark.
                    BlinkCase{"Restart", 13, false, 1}, BlinkCase{"LongAfter", 500, false, 1},
                    BlinkCase{"MarkTakenDownWhileShown", 2, true, 1}),
    [](const auto& param) { return std::string(param.param.name); });

// In the hidden phase the online time (hours and minutes of the call) is
// redrawn each step: the quiet ends by the tick of the call's next minute.
struct OnlineCase {
    const char* name;
    bool online;
    pc::DosTime connect;
    pc::DosTime step;
    uint32_t sinceRestart;
    uint32_t quiet;
};

class QuietOnline : public testing::TestWithParam<OnlineCase> {};

TEST_P(QuietOnline, EndsByTheCallsNextMinute) {
    const OnlineCase& c = GetParam();
    auto rig = std::make_unique<TerminalRig>();
    rig->clock.setWallTime({2026, 12, 22, 2}, c.step);
    rig->terminal.onlineState() = OnlineState{c.online, secondsSinceMidnight(c.connect)};
    const uint32_t now = rig->clock.biosTicks();
    rig->terminal.restartBlink(now - c.sinceRestart);
    rig->terminal.blinkStep(now);
    EXPECT_EQ(rig->terminal.quietTicks(now), c.quiet);
}

// 18.2 ticks a second: 0.19 s to the minute is 3.5 ticks, 0.09 s 1.6.
INSTANTIATE_TEST_SUITE_P(
    Cases, QuietOnline,
    testing::Values(
        OnlineCase{"OfflineUntilTheRestart", false, {10, 0, 0, 0}, {10, 0, 59, 80}, 8, 5},
        OnlineCase{"MinuteFarOff", true, {10, 0, 0, 0}, {10, 0, 30, 0}, 8, 5},
        OnlineCase{"MinuteInThreeAndAHalfTicks", true, {10, 0, 0, 0}, {10, 0, 59, 80}, 8, 3},
        OnlineCase{"MinuteInUnderTwoTicks", true, {10, 0, 0, 0}, {10, 0, 59, 90}, 8, 1},
        OnlineCase{"CallFromAnOddSecond", true, {10, 0, 45, 0}, {10, 1, 44, 80}, 8, 3},
        OnlineCase{"CallOverMidnight", true, {23, 59, 30, 0}, {0, 0, 29, 80}, 8, 3},
        OnlineCase{"ShownPhaseDrawsNoTime", true, {10, 0, 0, 0}, {10, 0, 59, 80}, 2, 5}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(QuietMidnight, EndsWhenTheCountStartsAgain) {
    auto rig = std::make_unique<TerminalRig>();
    rig->clock.setWallTime({2026, 12, 22, 2}, {23, 59, 59, 90});
    const uint32_t now = rig->clock.biosTicks();
    ASSERT_EQ(now, 0x1800B0u - 1) << "the day's last count";
    rig->terminal.restartBlink(now);
    rig->terminal.blinkStep(now);
    EXPECT_EQ(rig->terminal.quietTicks(now), 1u);
}

bool samePlanes(const pc::Vga& a, const pc::Vga& b) {
    for (int p = 0; p < 4; ++p) {
        if (a.planeCopy(p, 0, pc::VisiblePlaneBytes) != b.planeCopy(p, 0, pc::VisiblePlaneBytes)) {
            return false;
        }
    }
    return true;
}

// Two terminals on two clocks that move together, tick by tick: one
// stepped at every tick, as a loop polling each tick does, the other only
// once the count reads the tick its last step named, as an idle sleep
// until then does. At every tick both show the same pixels.
struct RunCase {
    const char* name;
    pc::DosTime start;
    bool online;
    pc::DosTime connect;
};

class QuietRun : public testing::TestWithParam<RunCase> {};

TEST_P(QuietRun, StepsOnlyAtNamedTicksShowWhatEveryTickShows) {
    const RunCase& c = GetParam();
    auto everyTick = std::make_unique<TerminalRig>();
    auto named = std::make_unique<TerminalRig>();
    for (TerminalRig* rig : {everyTick.get(), named.get()}) {
        rig->feed("C:\\> ");
        rig->clock.setWallTime({2026, 12, 22, 2}, c.start);
        rig->terminal.onlineState() = OnlineState{c.online, secondsSinceMidnight(c.connect)};
        rig->terminal.showOnline();
        rig->terminal.restartBlink();
    }
    uint32_t seen = named->clock.biosTicks();
    uint32_t quiet = 1;
    int namedSteps = 0;
    const int Ticks = 3 * 60 * 18 + 40;  // over three minutes
    for (int tick = 0; tick < Ticks; ++tick) {
        const auto step = everyTick->clock.untilNextTick();
        everyTick->clock.advance(step);
        named->clock.advance(step);
        const uint32_t now = everyTick->clock.biosTicks();
        ASSERT_EQ(named->clock.biosTicks(), now);
        everyTick->terminal.blinkStep(now);
        if ((now + pc::TicksPerDay - seen) % pc::TicksPerDay >= quiet) {
            named->terminal.blinkStep(now);
            seen = now;
            quiet = named->terminal.quietTicks(now);
            ++namedSteps;
        }
        ASSERT_TRUE(samePlanes(everyTick->vga, named->vga))
            << "tick " << tick << " (count " << now << "): the pictures differ";
    }
    // Three steps a cycle (hide, restart, show), and one or two a minute for
    // the online time.
    EXPECT_LT(namedSteps, Ticks / 4);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietRun,
    testing::Values(RunCase{"Offline", {10, 0, 0, 0}, false, {0, 0, 0, 0}},
                    RunCase{"OnlineFromAnOddMoment", {9, 59, 50, 37}, true, {9, 58, 13, 0}},
                    RunCase{"OnlineOverMidnight", {23, 59, 40, 0}, true, {23, 58, 10, 0}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace terminal::test
