#pragma once
// The transmit ring, filled and emptied by the program's thread only. The
// pump sends at most one byte per call, and only while CTS is up and the
// transmitter holding register is empty; the burst pump then fills the
// transmit FIFO, when the UART has one switched on.

#include <array>
#include <cstdint>
#include <span>

#include "serial/FlowControl.h"

namespace serial {

class TxQueue {
public:
    static constexpr uint16_t Size = 1280;

    explicit TxQueue(FlowControl& flow) : m_flow(flow) {}

    // Appends without checking room; producers check count() first.
    void put(uint8_t byte);
    // Sends at most one byte; true when one went out.
    bool pump();
    // Sends as many bytes as the transmitter takes at once (16 with the
    // FIFO on, else 1), so the line stays busy for that many character
    // times while the program does other work; the number sent.
    uint16_t pumpBurst();
    // The transmitter's depth, as the port's set-up found it.
    void setBurst(uint8_t bytes) { m_burst = bytes == 0 ? 1 : bytes; }
    uint8_t burst() const { return m_burst; }
    void reset();

    uint16_t count() const { return m_count; }

    // In-place block access: reset(), write a block from data()[0], then
    // setCount(length) and pump until count() is 0.
    std::span<uint8_t, Size> data() { return m_data; }
    void setCount(uint16_t count);

private:
    FlowControl& m_flow;
    std::array<uint8_t, Size> m_data{};
    uint16_t m_write = 0;
    uint16_t m_read = 0;
    uint16_t m_count = 0;
    uint8_t m_burst = 1;
};

}  // namespace serial
