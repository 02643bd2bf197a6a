#include "serial/RxQueue.h"

#include "pc/Cpu.h"

namespace serial {

StoreResult RxQueue::storeFromPort(uint8_t byte) { return storeBurst(std::span<const uint8_t>(&byte, 1)); }

StoreResult RxQueue::storeBurst(std::span<const uint8_t> bytes) {
    uint32_t write = m_write.load(std::memory_order_relaxed);
    StoreResult result = StoreResult::Stored;
    for (const uint8_t byte : bytes) {
        const StoreResult one = storeOne(byte, write);
        if (result == StoreResult::Stored) {
            result = one;
        }
    }
    m_write.store(write, std::memory_order_release);
    return result;
}

StoreResult RxQueue::storeOne(uint8_t byte, uint32_t& write) {
    // With the copy of the read position the count is never too low: only
    // a byte that may reach the hold or find the queue full needs the
    // program's position itself.
    uint32_t count = write - m_readSeen;
    if (count + 1 >= HoldAt) {
        m_readSeen = m_read.load(std::memory_order_acquire);
        count = write - m_readSeen;
    }
    if (count > DiscardAbove) {
        m_discarded.fetch_add(1, std::memory_order_relaxed);
        return StoreResult::Discarded;
    }
    m_data[write & IndexMask] = byte;
    ++write;
    if (count + 1 == HoldAt) {
        // The hold is decided on what the program can see.
        m_write.store(write, std::memory_order_release);
        if (holdIfStillFull(write)) {
            return StoreResult::Held;
        }
    }
    return (write & IndexMask) == 0 ? StoreResult::Wrapped : StoreResult::Stored;
}

bool RxQueue::holdIfStillFull(uint32_t write) {
    std::lock_guard lock(m_flowMutex);
    // The hold is announced before the read position is looked at: a get()
    // that emptied the queue and then saw no hold has already moved the
    // position this load reads.
    m_holdCount.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_readSeen = m_read.load(std::memory_order_relaxed);
    if (write - m_readSeen >= ReleaseBelow) {
        m_flow.holdRemote();
        return true;
    }
    m_holdCount.fetch_sub(1);
    return false;
}

uint8_t RxQueue::get() {
    const uint32_t read = m_read.load(std::memory_order_relaxed);
    // A caller that saw count() > 0 may not have gone through waiting().
    if (m_writeSeen == read) {
        m_writeSeen = m_write.load(std::memory_order_acquire);
    }
    const uint8_t byte = m_data[read & IndexMask];
    m_read.store(read + 1, std::memory_order_release);
    ++m_taken;
    uint32_t left = m_writeSeen - (read + 1);
    if (left < ReleaseBelow) {
        // Taking the last byte, the look at the holds must come after the
        // new position is visible (see holdIfStillFull); the bytes before
        // it may see a fresh hold a little late.
        if (left == 0) {
            m_writeSeen = m_write.load(std::memory_order_acquire);
            left = m_writeSeen - (read + 1);
        }
        if (left == 0) {
            std::atomic_thread_fence(std::memory_order_seq_cst);
        }
        // While held the handler stores next to nothing: the fresh count
        // costs little, and spares the lock while the copy is behind.
        if (m_holdCount.load(std::memory_order_relaxed) > 0) {
            m_writeSeen = m_write.load(std::memory_order_acquire);
            if (m_writeSeen - (read + 1) < ReleaseBelow) {
                releaseIfHeld();
            }
        }
    }
    return byte;
}

void RxQueue::releaseIfHeld() {
    // Decided on the count now: while this thread waited for the lock the
    // queue may have filled again and the handler held the remote.
    std::lock_guard lock(m_flowMutex);
    if (m_holdCount.load() > 0 && count() < ReleaseBelow) {
        m_flow.releaseRemote();
        m_holdCount.fetch_sub(1);
    }
}

void RxQueue::reset() {
    // With interrupts off the handler is not storing, so the queue is
    // exactly empty afterwards and the handler's copy of the read position
    // starts again with it.
    pc::InterruptsDisabled guard(m_cpu);
    m_write.store(0, std::memory_order_release);
    m_read.store(0, std::memory_order_release);
    m_readSeen = 0;
    m_writeSeen = 0;
    // A remote held by the queue would wait for a get() that an empty queue
    // never makes: let it go now.
    std::lock_guard lock(m_flowMutex);
    if (m_holdCount.load() > 0) {
        m_flow.releaseRemote();
        m_holdCount.store(0);
    }
}

}  // namespace serial
