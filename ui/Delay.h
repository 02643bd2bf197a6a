#pragma once
// Timed pauses in delay units. The unit is a fixed real time; every wait of
// the program is a count of units, so their ratios stay as designed.

#include <chrono>
#include <cstdint>
#include <functional>

#include "ui/ToolkitPlatform.h"

namespace ui {

inline constexpr std::chrono::nanoseconds DelayUnit = std::chrono::milliseconds(1);

// Waits of the program, in units.
inline constexpr uint32_t ShortDelayUnits = 10;
inline constexpr uint32_t TitleStepUnits = 100;
inline constexpr uint32_t DelayUnits200 = 200;
inline constexpr uint32_t DelayUnits542 = 542;
inline constexpr uint32_t SilentAlertUnits = 700;

class Delay {
public:
    explicit Delay(ToolkitPlatform& platform) : m_platform(platform) {}

    // Waits `units` delay units while servicing the host.
    void delay(uint32_t units) { wait(DelayUnit * units); }
    // Waits units * numerator / denominator delay units.
    void delayFraction(uint64_t units, uint64_t numerator, uint64_t denominator);

    void wait(std::chrono::nanoseconds duration) { m_platform.sleepFor(duration); }

    // Waits `units` delay units, or less when a key waits in the buffer
    // (left there) or `ended` says so (checked as often as the key): true
    // when it ended early. The whole ticks of the wait pass in one sleep
    // that a key or a click ends, the part of a tick left in an exact one.
    bool delayOrKey(uint32_t units, const std::function<bool()>& ended = {});

private:
    ToolkitPlatform& m_platform;
};

}  // namespace ui
