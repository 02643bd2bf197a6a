#pragma once
// A ZmodemPort over a script of arriving bytes on a virtual tick clock, for
// tests and the fuzz target: nothing waits for real time. Each byte arrives at
// a tick; reading with a limit returns the next byte if it arrives within the
// limit (the clock moves to its arrival), else the clock moves on by the limit
// and the read times out. Carrier can be lost at a tick.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ZmodemPort.h"

namespace engine {

class ScriptedPort final : public ZmodemPort {
public:
    // The clock's first tick, before anything is fed: a real tick count is
    // that of the time of day.
    void startAt(uint32_t tick) { m_nowTicks = tick; }
    // The bytes arrive gapTicks after the previous arrival, back to back.
    void feed(std::span<const uint8_t> bytes, uint32_t gapTicks = 0);
    void loseCarrier(uint32_t gapTicks = 0);
    // The next key check at or after tick returns Escape.
    void pressEscapeAt(uint32_t tick);
    // Shows the bytes already arrived through waitingBytes, as a port with a
    // receive buffer does; off, every byte goes through readByte.
    void offerWaiting(bool on) { m_offerWaiting = on; }

    int16_t readByte(uint16_t limitTicks) override;
    void sendByte(uint8_t byte) override { m_sent.push_back(byte); }
    std::span<const uint8_t> waitingBytes() override;
    void takeWaiting(size_t count) override { m_next += count; }
    void purgeReceive() override;
    void sendBreak() override { ++m_breaks; }
    void waitMilliseconds(uint16_t milliseconds) override;
    bool escapePressed() override;
    bool carrierPresent() override;
    uint32_t biosTicks() override { return m_nowTicks; }

    [[nodiscard]] const std::vector<uint8_t>& sent() const { return m_sent; }
    [[nodiscard]] const std::vector<uint16_t>& waits() const { return m_waits; }
    [[nodiscard]] int breaks() const { return m_breaks; }
    [[nodiscard]] uint32_t nowTicks() const { return m_nowTicks; }
    [[nodiscard]] size_t unread() const { return m_arrivals.size() - m_next; }
    void clearSent() {
        m_sent.clear();
        m_waits.clear();
    }

private:
    struct Arrival {
        uint32_t tick;
        int16_t value;  // a byte, or ZResult::Rcdo
    };
    [[nodiscard]] uint32_t lastTick() const;

    std::vector<Arrival> m_arrivals;
    std::vector<uint8_t> m_bytes;  // the low byte of each arrival's value
    bool m_offerWaiting = false;
    size_t m_next = 0;
    uint32_t m_nowTicks = 0;
    bool m_escapeArmed = false;
    uint32_t m_escapeTick = 0;
    std::vector<uint8_t> m_sent;
    std::vector<uint16_t> m_waits;
    int m_breaks = 0;
};

}  // namespace engine
