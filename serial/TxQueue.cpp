#include "serial/TxQueue.h"

#include "serial/DriverRegisters.h"

namespace serial {

void TxQueue::put(uint8_t byte) {
    m_data[m_write] = byte;
    m_write = static_cast<uint16_t>((m_write + 1) % Size);
    // A producer that ignores the room limit overwrites the oldest byte
    // rather than pushing count past the ring.
    if (m_count < Size) {
        ++m_count;
    } else {
        m_read = m_write;
    }
}

bool TxQueue::pump() {
    if (m_count == 0) {
        return false;
    }
    // CTS is required whatever the flow-control mode.
    if ((m_flow.modemStatus() & ModemStatus::ClearToSend) == 0) {
        return false;
    }
    if ((m_flow.lineStatus() & LineStatus::TransmitterHoldingEmpty) == 0) {
        return false;
    }
    m_flow.writeDirect(m_data[m_read]);
    m_read = static_cast<uint16_t>((m_read + 1) % Size);
    --m_count;
    return true;
}

uint16_t TxQueue::pumpBurst() {
    if (!pump()) {
        return 0;
    }
    // The holding register was empty: the FIFO has room for the rest.
    uint16_t sent = 1;
    for (; sent < m_burst && m_count != 0; ++sent) {
        m_flow.writeDirect(m_data[m_read]);
        m_read = static_cast<uint16_t>((m_read + 1) % Size);
        --m_count;
    }
    return sent;
}

void TxQueue::setCount(uint16_t count) {
    m_count = count < Size ? count : Size;
    // Keep the write position behind the block so a later put() follows it
    // instead of landing in front of the read position.
    m_write = static_cast<uint16_t>((m_read + m_count) % Size);
}

void TxQueue::reset() {
    m_write = 0;
    m_read = 0;
    m_count = 0;
}

}  // namespace serial
