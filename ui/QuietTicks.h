#pragma once
// How many BIOS ticks a waiting loop tells the platform it may sleep through
// (ToolkitPlatform::quietFor): none of what it polls changes by time alone
// before then. Keys, clicks, received bytes and wake-ups still end the
// sleep at once.

#include <algorithm>
#include <cstdint>

#include "pc/Clock.h"

namespace ui {

// A wait where nothing changes by time alone: the rest of the day.
inline constexpr uint32_t QuietAllDay = pc::TicksPerDay;

// The whole ticks that surely pass within `remaining` of now, counted from
// a reading of the count made before now: a sleep until the count has moved
// on that far ends before the time is up. Zero when less than a tick is left.
inline uint32_t wholeTicksWithin(pc::Clock::Duration remaining) {
    if (remaining <= pc::Clock::Duration::zero()) {
        return 0;
    }
    const double ticks = static_cast<double>(remaining.count()) / 1e9 * pc::TicksPerSecond;
    return static_cast<uint32_t>(std::min(ticks, static_cast<double>(QuietAllDay)));
}

// For a loop that checks a deadline `remaining` from now after each poll:
// it sees the deadline passed at the first tick after it, as a loop that
// polls at every tick does.
inline uint32_t ticksToDeadline(pc::Clock::Duration remaining) {
    return std::max<uint32_t>(wholeTicksWithin(remaining), 1);
}

}  // namespace ui
