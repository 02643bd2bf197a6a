#pragma once
// The receive ring between the UART's interrupt handler (the producer, on
// the platform's I/O thread) and the program (the consumer). Flow control
// holds the remote when 1280 bytes are queued and releases it below 512.
//
// Only the handler writes the data, the write position and the increments;
// only the program writes the read position and the decrements. count and
// holdCount are atomics so the two sides never lose an update, and the
// release/acquire order on count makes a stored byte visible before its
// count is.
//
// The handler here is a thread that can be preempted, so a hold and a
// release could interleave: a release seen before the hold took effect
// would leave the remote held for good. Both therefore decide under one
// lock on the count at that moment: the hold only while the queue still
// holds ReleaseBelow bytes or more (so some later get() is sure to release
// it), the release only while it holds fewer. get() takes that lock only
// when it sees a hold announced: the handler counts a hold before it reads
// the count, and get() lowers the count before it reads the holds, so of
// any hold and the get() that crosses below ReleaseBelow one sees the other.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "serial/FlowControl.h"

namespace pc {
class Cpu;
}

namespace serial {

enum class StoreResult : uint8_t {
    Stored,
    Discarded,  // queue already above 2000 bytes
    Wrapped,    // the write position went from 2047 to 0
    Held,       // this byte reached 1280 and held the remote
};

class RxQueue {
public:
    static constexpr uint16_t Size = 2048;
    static constexpr uint16_t HoldAt = 1280;
    static constexpr uint16_t ReleaseBelow = 512;
    static constexpr uint16_t DiscardAbove = 2000;

    RxQueue(FlowControl& flow, pc::Cpu& cpu) : m_flow(flow), m_cpu(cpu) {}

    // Interrupt handler only.
    StoreResult storeFromPort(uint8_t byte);
    // Program only; the caller has seen count() > 0.
    uint8_t get();
    // Empties the queue and releases a remote it was holding.
    void reset();

    uint16_t count() const { return m_count.load(std::memory_order_acquire); }
    uint8_t holdCount() const { return m_holdCount.load(); }
    // Bytes dropped because the queue was full, since construction.
    uint32_t discardedCount() const { return m_discarded.load(); }
    // Bytes the program has taken with get(), since construction.
    uint64_t takenCount() const { return m_taken; }

    // In-place block access: after reset() the handler stores from index 0
    // upward, so a block shorter than Size is contiguous from data()[0].
    std::span<const uint8_t, Size> data() const { return m_data; }

private:
    FlowControl& m_flow;
    pc::Cpu& m_cpu;
    std::array<uint8_t, Size> m_data{};
    std::atomic<uint16_t> m_write{0};
    uint16_t m_read = 0;
    uint64_t m_taken = 0;
    std::atomic<uint16_t> m_count{0};
    std::atomic<uint8_t> m_holdCount{0};
    std::atomic<uint32_t> m_discarded{0};
    std::mutex m_flowMutex;
};

}  // namespace serial
