/*
 * Turns delay units into host sleeps, either for a fixed time or until a key or the caller's own
 * condition ends the wait.
 */
#include "ui/Delay.h"

#include "ui/QuietTicks.h"

namespace ui {

void Delay::delayFraction(uint64_t units, uint64_t numerator, uint64_t denominator) {
    if (denominator == 0) {
        return;
    }
    const auto unitNanos = static_cast<uint64_t>(DelayUnit.count());
    // Multiplying before dividing keeps the fraction: 1 unit times 1/3 is 333333 ns. The product
    // has to fit in 64 bits.
    wait(std::chrono::nanoseconds(units * numerator * unitNanos / denominator));
}

bool Delay::delayOrKey(uint32_t units, const std::function<bool()>& ended) {
    const pc::Clock& clock = m_platform.clock();
    const pc::Clock::Duration end = clock.elapsed() + DelayUnit * units;
    for (;;) {
        // Tested before the time left, so even a wait of 0 units reports a key already in the
        // buffer.
        if ((ended && ended()) || m_platform.keyboard().peek()) {
            return true;
        }
        const pc::Clock::Duration remaining = end - clock.elapsed();
        if (remaining <= pc::Clock::Duration::zero()) {
            return false;
        }
        const uint32_t ticks = clock.biosTicks();
        const uint32_t whole = wholeTicksWithin(remaining);
        if (whole == 0) {
            wait(remaining);
            continue;
        }
        m_platform.quietFor(ticks, whole);
        (void)m_platform.peekKey();
    }
}

}  // namespace ui
