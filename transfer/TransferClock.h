#pragma once
// Elapsed time and characters per second of a transfer, from the DOS time
// of day in whole seconds: recomputed at most once a second, and across
// midnight with 86400 seconds a day.

#include <cstdint>

#include "pc/Clock.h"

namespace transfer {

inline constexpr uint32_t SecondsPerDay = 86400;

class TransferClock {
public:
    explicit TransferClock(const pc::Clock& clock) : m_clock(clock) {}

    // The data phase begins now.
    void start();
    // Recomputes elapsed and cps for `bytes` transferred so far, unless the
    // second has not changed since the start or the last sample.
    void sample(uint32_t bytes);

    [[nodiscard]] uint16_t elapsedSeconds() const { return m_elapsed; }
    [[nodiscard]] uint16_t cps() const { return m_cps; }
    [[nodiscard]] uint32_t bytes() const { return m_bytes; }
    void resetCps() { m_cps = 0; }

private:
    [[nodiscard]] uint32_t secondsNow() const;

    const pc::Clock& m_clock;
    uint32_t m_startSeconds = 0;
    uint32_t m_lastSample = 0;
    uint16_t m_elapsed = 0;
    uint32_t m_bytes = 0;
    uint16_t m_cps = 0;
};

}  // namespace transfer
