#pragma once
// The receive ring between the UART's interrupt handler (the producer, on
// the platform's I/O thread) and the program (the consumer). Flow control
// holds the remote when 1280 bytes are queued and releases it below 512.
//
// The two sides share no counter that both change: the handler alone
// writes the data and the write position, the program alone the read
// position, and the count is the distance between them. Positions run as
// 32-bit totals (the ring index is the total modulo 2048), so a side that
// looks at a stale copy of the other's position still gets a count it can
// trust in one direction: the handler's copy of the read position is never
// ahead of the true one, so its count is never too low, and it reads the
// program's position only when that count nears the hold or the discard
// level. The program likewise keeps a copy of the write position, never
// ahead of the true one, and reads the handler's only when its copy says
// the queue is empty. A burst of bytes is published with one store of the
// write position.
//
// The handler here is a thread that can be preempted, so a hold and a
// release could interleave: a release seen before the hold took effect
// would leave the remote held for good. Both therefore decide under one
// lock on the count at that moment: the hold only while the queue still
// holds ReleaseBelow bytes or more (so some later get() is sure to release
// it), the release only while it holds fewer. The handler counts a hold
// before it reads the read position (with a full fence between); get()
// looks for a hold whenever the queue is below ReleaseBelow, and with a
// fence between its read-position store and that look once it finds the
// queue empty: so a hold is never left out with no get() to come.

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

    // Interrupt handler only: one byte, visible to the program at once.
    StoreResult storeFromPort(uint8_t byte);
    // Interrupt handler only: bytes read from the UART in one go, stored in
    // order as storeFromPort would store each, and published together. The
    // result is the first that was not Stored (Held before Wrapped when one
    // byte does both), else Stored; every byte is looked at, so a byte after
    // a hold is stored or discarded as the count then says.
    StoreResult storeBurst(std::span<const uint8_t> bytes);
    // Program only; the caller has seen count() > 0.
    uint8_t get();
    // Empties the queue and releases a remote it was holding.
    void reset();

    // Bytes stored and not yet taken, as of now.
    uint16_t count() const {
        return static_cast<uint16_t>(m_write.load(std::memory_order_acquire) -
                                     m_read.load(std::memory_order_relaxed));
    }
    // Program only: whether a byte waits. Looks at the handler's position
    // only once the bytes known from the last look are all taken, so a
    // loop taking one byte a pass does not pull the handler's cache line
    // over on every pass.
    bool waiting() {
        const uint32_t read = m_read.load(std::memory_order_relaxed);
        if (m_writeSeen != read) {
            return true;
        }
        m_writeSeen = m_write.load(std::memory_order_acquire);
        return m_writeSeen != read;
    }
    uint8_t holdCount() const { return m_holdCount.load(); }
    // Bytes dropped because the queue was full, since construction.
    uint32_t discardedCount() const { return m_discarded.load(); }
    // Bytes the program has taken with get(), since construction.
    uint64_t takenCount() const { return m_taken; }

    // In-place block access: after reset() the handler stores from index 0
    // upward, so a block shorter than Size is contiguous from data()[0].
    std::span<const uint8_t, Size> data() const { return m_data; }

private:
    static constexpr uint32_t IndexMask = Size - 1;

    // One byte at the producer's (unpublished) write total `write`.
    StoreResult storeOne(uint8_t byte, uint32_t& write);
    // The count reached 1280 with the byte at write - 1 published.
    bool holdIfStillFull(uint32_t write);
    void releaseIfHeld();

    FlowControl& m_flow;
    pc::Cpu& m_cpu;
    std::array<uint8_t, Size> m_data{};
    // The handler's line: its published position and its copy of the read
    // position.
    alignas(64) std::atomic<uint32_t> m_write{0};
    uint32_t m_readSeen = 0;
    // The program's line: its position and its copy of the write position.
    alignas(64) std::atomic<uint32_t> m_read{0};
    uint32_t m_writeSeen = 0;
    uint64_t m_taken = 0;
    alignas(64) std::atomic<uint8_t> m_holdCount{0};
    std::atomic<uint32_t> m_discarded{0};
    std::mutex m_flowMutex;
};

}  // namespace serial
