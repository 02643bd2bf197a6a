#pragma once
// Bytes from the line waiting to enter the UART: one producer (the port's
// I/O thread) and one consumer (the I/O thread when paced, the program's
// RBR reads when not), without a lock. Positions count bytes ever pushed
// and taken, so the consumer can be held at a limit (RTS low).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace pc::serial {

class ReceiveRing {
public:
    static constexpr size_t Capacity = 64 * 1024;  // a power of two
    static constexpr uint64_t NoLimit = ~uint64_t{0};

    // Producer side. Positions are clamped so that a program reading RBR
    // from two threads at once garbles its own data, never memory.
    size_t room() const { return roomAfter(m_head.load(std::memory_order_relaxed)); }
    size_t push(std::span<const uint8_t> bytes) {
        const uint64_t h = m_head.load(std::memory_order_relaxed);
        const size_t take = std::min(bytes.size(), roomAfter(h));
        const size_t at = static_cast<size_t>(h & Mask);
        const size_t first = std::min(take, Capacity - at);
        std::memcpy(m_bytes.get() + at, bytes.data(), first);
        std::memcpy(m_bytes.get(), bytes.data() + first, take - first);
        m_head.store(h + take, std::memory_order_release);
        return take;
    }

    // Consumer side.
    uint64_t head() const { return m_head.load(std::memory_order_acquire); }
    uint64_t tail() const { return m_tail.load(std::memory_order_acquire); }
    // Bytes the consumer may take: up to limit (a position), at most all.
    size_t available(uint64_t limit) const {
        const uint64_t t = m_tail.load(std::memory_order_relaxed);
        const uint64_t end = std::min(head(), limit);
        return end > t ? static_cast<size_t>(std::min<uint64_t>(end - t, Capacity)) : 0;
    }
    uint8_t front() const { return m_bytes[m_tail.load(std::memory_order_relaxed) & Mask]; }
    // The consumer's fast path: positions, a byte, and a new tail that the
    // caller has checked against head.
    uint64_t tailPosition() const { return m_tail.load(std::memory_order_relaxed); }
    uint8_t at(uint64_t position) const { return m_bytes[position & Mask]; }
    void setTail(uint64_t position) { m_tail.store(position, std::memory_order_release); }

    // Takes count bytes (never past what was pushed).
    void drop(size_t count) {
        const uint64_t t = m_tail.load(std::memory_order_relaxed) + count;
        m_tail.store(std::min(t, head()), std::memory_order_release);
    }

private:
    size_t roomAfter(uint64_t h) const {
        const uint64_t t = tail();
        const uint64_t used = h > t ? h - t : 0;
        return used >= Capacity ? 0 : static_cast<size_t>(Capacity - used);
    }

    static constexpr uint64_t Mask = Capacity - 1;
    // Each end on its own cache line: the consumer writes the tail for every
    // byte, the producer the head once a chunk.
    std::unique_ptr<uint8_t[]> m_bytes = std::make_unique<uint8_t[]>(Capacity);
    alignas(64) std::atomic<uint64_t> m_head{0};
    alignas(64) std::atomic<uint64_t> m_tail{0};  // the class is padded to 64 after it
};

}  // namespace pc::serial
