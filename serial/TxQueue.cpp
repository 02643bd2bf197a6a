#include "serial/TxQueue.h"

#include "pc/Cpu.h"
#include "serial/DriverRegisters.h"

namespace serial {

namespace {

// Interrupts off while a handler shares the queue; nothing to keep out
// without one.
class HandlerKeptOut {
public:
    explicit HandlerKeptOut(pc::Cpu* cpu) : m_cpu(cpu) {
        if (m_cpu != nullptr) {
            m_cpu->disableInterrupts();
        }
    }
    ~HandlerKeptOut() {
        if (m_cpu != nullptr) {
            m_cpu->enableInterrupts();
        }
    }
    HandlerKeptOut(const HandlerKeptOut&) = delete;
    HandlerKeptOut& operator=(const HandlerKeptOut&) = delete;

private:
    pc::Cpu* m_cpu;
};

}  // namespace

void TxQueue::put(uint8_t byte) {
    HandlerKeptOut guard(m_cpu);
    m_data[m_write] = byte;
    m_write = static_cast<uint16_t>((m_write + 1) % Size);
    // A producer that ignores the room limit overwrites the oldest byte
    // rather than pushing count past the ring.
    if (count() < Size) {
        m_count.fetch_add(1, std::memory_order_acq_rel);
    } else {
        m_read = m_write;
    }
}

void TxQueue::takeByte() {
    m_flow.writeDirect(m_data[m_read]);
    m_read = static_cast<uint16_t>((m_read + 1) % Size);
    m_count.fetch_sub(1, std::memory_order_acq_rel);
}

uint16_t TxQueue::sendBurst() {
    if (count() == 0) {
        return 0;
    }
    // CTS is required whatever the flow-control mode.
    if ((m_flow.modemStatus() & ModemStatus::ClearToSend) == 0) {
        return 0;
    }
    if ((m_flow.lineStatus() & LineStatus::TransmitterHoldingEmpty) == 0) {
        return 0;
    }
    // The holding register was empty: the FIFO has room for the rest.
    uint16_t sent = 0;
    for (; sent < m_burst && count() != 0; ++sent) {
        takeByte();
    }
    return sent;
}

bool TxQueue::pump() {
    HandlerKeptOut guard(m_cpu);
    if (count() == 0) {
        return false;
    }
    if ((m_flow.modemStatus() & ModemStatus::ClearToSend) == 0) {
        return false;
    }
    if ((m_flow.lineStatus() & LineStatus::TransmitterHoldingEmpty) == 0) {
        return false;
    }
    takeByte();
    return true;
}

uint16_t TxQueue::pumpBurst() {
    HandlerKeptOut guard(m_cpu);
    if (interruptCarries()) {
        return 0;
    }
    const uint16_t sent = sendBurst();
    // The interrupt comes when the FIFO has run empty, with the handler
    // able to run as soon as this guard ends.
    if (sent != 0 && count() != 0 && m_cpu != nullptr) {
        setInterrupt(true);
    }
    return sent;
}

void TxQueue::refillFromHandler() {
    if (!interruptCarries()) {
        return;
    }
    if (count() == 0 || (m_flow.modemStatus() & ModemStatus::ClearToSend) == 0) {
        setInterrupt(false);
        return;
    }
    (void)sendBurst();
    if (count() == 0) {
        setInterrupt(false);
    }
}

void TxQueue::setInterrupt(bool on) {
    m_flow.writeInterruptEnable(on ? InterruptEnable::ReceivedData |
                                         InterruptEnable::TransmitterEmpty
                                   : InterruptEnable::ReceivedData);
    m_interruptOn.store(on, std::memory_order_release);
}

void TxQueue::setCount(uint16_t count) {
    HandlerKeptOut guard(m_cpu);
    m_count.store(count < Size ? count : Size, std::memory_order_release);
    // Keep the write position behind the block so a later put() follows it
    // instead of landing in front of the read position.
    m_write = static_cast<uint16_t>((m_read + this->count()) % Size);
}

void TxQueue::reset() {
    HandlerKeptOut guard(m_cpu);
    if (interruptCarries()) {
        setInterrupt(false);
    }
    m_write = 0;
    m_read = 0;
    m_count.store(0, std::memory_order_release);
}

void TxQueue::shareWithHandler(pc::Cpu* cpu) {
    {
        HandlerKeptOut guard(m_cpu);
        if (interruptCarries()) {
            setInterrupt(false);
        }
    }
    m_cpu = cpu;
}

}  // namespace serial
