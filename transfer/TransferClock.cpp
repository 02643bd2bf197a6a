/*
 * Measures elapsed time and average speed from a time of day in whole seconds; start() must come
 * before the first sample().
 */
#include "transfer/TransferClock.h"

namespace transfer {

uint32_t TransferClock::secondsNow() const {
    const pc::DosTime time = m_clock.time();
    return (time.hour * 60U + time.minute) * 60U + time.second;
}

void TransferClock::start() {
    m_startSeconds = secondsNow();
    m_lastSample = m_startSeconds;
    m_elapsed = 0;
    m_bytes = 0;
    m_cps = 0;
}

void TransferClock::sample(uint32_t bytes) {
    m_bytes = bytes;
    const uint32_t now = secondsNow();
    // At most one calculation per second, and no division by zero in the starting second. The byte
    // count above is updated regardless.
    if (now == m_lastSample || now == m_startSeconds) {
        return;
    }
    m_lastSample = now;
    const uint32_t elapsed =
        now >= m_startSeconds ? now - m_startSeconds : SecondsPerDay - m_startSeconds + now;
    if (elapsed > 0xFFFF) {
        return;
    }
    m_elapsed = static_cast<uint16_t>(elapsed);
    // Faster than the field can hold (an unpaced line) shows as its top.
    const uint32_t cps = bytes / elapsed;
    m_cps = static_cast<uint16_t>(cps > 0xFFFF ? 0xFFFF : cps);
}

}  // namespace transfer
