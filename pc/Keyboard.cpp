/*
 * Queues key entries under a mutex and mirrors the queue's length in an atomic, so peek() and
 * take() return without locking when no key waits.
 */
#include "pc/Keyboard.h"

namespace pc {

bool Keyboard::push(KeyEntry key) {
    std::lock_guard lock(m_mutex);
    // With 15 entries waiting, the new key is refused and the old ones stay.
    if (m_buffer.size() >= BufferEntries) {
        return false;
    }
    m_buffer.push_back(key);
    m_size.store(m_buffer.size(), std::memory_order_release);
    return true;
}

std::optional<KeyEntry> Keyboard::peek() const {
    if (m_size.load(std::memory_order_acquire) == 0) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    if (m_buffer.empty()) {
        return std::nullopt;
    }
    return m_buffer.front();
}

std::optional<KeyEntry> Keyboard::take() {
    if (m_size.load(std::memory_order_acquire) == 0) {
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    // Another thread may have emptied the buffer since the unlocked check, and front() needs an
    // entry.
    if (m_buffer.empty()) {
        return std::nullopt;
    }
    KeyEntry key = m_buffer.front();
    m_buffer.pop_front();
    m_size.store(m_buffer.size(), std::memory_order_release);
    return key;
}

void Keyboard::clear() {
    std::lock_guard lock(m_mutex);
    m_buffer.clear();
    m_size.store(0, std::memory_order_release);
}

uint8_t Keyboard::flags() const {
    std::lock_guard lock(m_mutex);
    return m_flags;
}

void Keyboard::setFlags(uint8_t flags) {
    std::lock_guard lock(m_mutex);
    m_flags = flags;
}

void Keyboard::toggleInsert() {
    std::lock_guard lock(m_mutex);
    // Flips bit 7 alone: 0x20 becomes 0xA0, and 0x20 again next time.
    m_flags ^= KeyFlag::Insert;
}

}  // namespace pc
