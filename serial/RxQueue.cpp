#include "serial/RxQueue.h"

#include "pc/Cpu.h"

namespace serial {

StoreResult RxQueue::storeFromPort(uint8_t byte) {
    if (m_count.load(std::memory_order_acquire) > DiscardAbove) {
        m_discarded.fetch_add(1, std::memory_order_relaxed);
        return StoreResult::Discarded;
    }
    uint16_t write = m_write.load(std::memory_order_relaxed);
    m_data[write] = byte;
    ++write;
    const bool wrapped = write == Size;
    if (wrapped) {
        write = 0;
    }
    m_write.store(write, std::memory_order_relaxed);
    const auto count = static_cast<uint16_t>(m_count.fetch_add(1, std::memory_order_acq_rel) + 1);
    if (count == HoldAt) {
        std::lock_guard lock(m_flowMutex);
        // The hold is announced before the count is looked at: a get() that
        // took the count below ReleaseBelow and then saw no hold has
        // already lowered the count this load reads.
        m_holdCount.fetch_add(1);
        if (m_count.load() >= ReleaseBelow) {
            m_flow.holdRemote();
            return StoreResult::Held;
        }
        m_holdCount.fetch_sub(1);
    }
    return wrapped ? StoreResult::Wrapped : StoreResult::Stored;
}

uint8_t RxQueue::get() {
    const uint8_t byte = m_data[m_read];
    m_read = static_cast<uint16_t>((m_read + 1) % Size);
    ++m_taken;
    const auto count = static_cast<uint16_t>(m_count.fetch_sub(1, std::memory_order_seq_cst) - 1);
    // The lock only while a hold may be out, not for every byte.
    if (count < ReleaseBelow && m_holdCount.load() > 0) {
        // Decide on the count now: while this thread waited for the lock
        // the queue may have filled again and the handler held the remote.
        std::lock_guard lock(m_flowMutex);
        if (m_holdCount.load() > 0 && m_count.load() < ReleaseBelow) {
            m_flow.releaseRemote();
            m_holdCount.fetch_sub(1);
        }
    }
    return byte;
}

void RxQueue::reset() {
    // With interrupts off the handler cannot store between the three writes,
    // so the queue is exactly empty afterwards.
    pc::InterruptsDisabled guard(m_cpu);
    m_count.store(0, std::memory_order_release);
    m_write.store(0, std::memory_order_relaxed);
    m_read = 0;
    // A remote held by the queue would wait for a get() that an empty queue
    // never makes: let it go now.
    std::lock_guard lock(m_flowMutex);
    if (m_holdCount.load() > 0) {
        m_flow.releaseRemote();
        m_holdCount.store(0);
    }
}

}  // namespace serial
