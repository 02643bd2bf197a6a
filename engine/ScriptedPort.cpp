/*
 * Plays a prepared list of arrivals against a tick counter, so a protocol run needs no real line.
 * feed and loseCarrier append to two parallel vectors, and the single index m_next serves both:
 * readByte takes timed arrivals one by one, while waitingBytes shows a run of them as a plain
 * span. Reading moves the clock; sending and waiting are only recorded.
 */
#include "ScriptedPort.h"

#include "ZmodemBytes.h"

namespace engine {

uint32_t ScriptedPort::lastTick() const {
    return m_arrivals.empty() ? m_nowTicks : m_arrivals.back().tick;
}

void ScriptedPort::feed(std::span<const uint8_t> bytes, uint32_t gapTicks) {
    uint32_t tick = lastTick() + gapTicks;
    for (uint8_t byte : bytes) {
        m_arrivals.push_back({tick, byte});
        m_bytes.push_back(byte);
    }
}

void ScriptedPort::loseCarrier(uint32_t gapTicks) {
    // The 0 pushed below is a placeholder that keeps m_bytes index for index with m_arrivals.
    m_arrivals.push_back({lastTick() + gapTicks, ZResult::Rcdo});
    m_bytes.push_back(0);
}

void ScriptedPort::pressEscapeAt(uint32_t tick) {
    m_escapeArmed = true;
    m_escapeTick = tick;
}

int16_t ScriptedPort::readByte(uint16_t limitTicks) {
    // The limit is inclusive: at tick 100 with a limit of 10, an arrival at 110 is returned, while
    // one at 111 gives a timeout with the clock left at 110.
    if (m_next < m_arrivals.size() && m_arrivals[m_next].tick <= m_nowTicks + limitTicks) {
        const Arrival& arrival = m_arrivals[m_next];
        if (arrival.tick > m_nowTicks) {
            m_nowTicks = arrival.tick;
        }
        // Once carrier is gone it stays gone.
        if (arrival.value == ZResult::Rcdo) {
            return ZResult::Rcdo;
        }
        ++m_next;
        return arrival.value;
    }
    m_nowTicks += limitTicks;
    return ZResult::Timeout;
}

std::span<const uint8_t> ScriptedPort::waitingBytes() {
    if (!m_offerWaiting) {
        return {};
    }
    // A bounded look ahead keeps long scripts linear.
    constexpr size_t MostShown = 4096;
    size_t count = 0;
    while (count < MostShown && m_next + count < m_arrivals.size() &&
           m_arrivals[m_next + count].tick <= m_nowTicks &&
           m_arrivals[m_next + count].value != ZResult::Rcdo) {
        ++count;
    }
    // The span points into m_bytes, so a later feed or loseCarrier can invalidate it.
    return std::span<const uint8_t>(m_bytes).subspan(m_next, count);
}

void ScriptedPort::purgeReceive() {
    while (m_next < m_arrivals.size() && m_arrivals[m_next].tick <= m_nowTicks &&
           m_arrivals[m_next].value != ZResult::Rcdo) {
        ++m_next;
    }
}

void ScriptedPort::waitMilliseconds(uint16_t milliseconds) {
    m_waits.push_back(milliseconds);
}

bool ScriptedPort::carrierPresent() {
    return m_next >= m_arrivals.size() || m_arrivals[m_next].value != ZResult::Rcdo ||
           m_arrivals[m_next].tick > m_nowTicks;
}

bool ScriptedPort::escapePressed() {
    if (m_escapeArmed && m_nowTicks >= m_escapeTick) {
        m_escapeArmed = false;
        return true;
    }
    return false;
}

}  // namespace engine
