#pragma once
// BIOS keyboard: the type-ahead buffer of INT 16h and the shift-flag byte at
// 0040:0017. Entries are (scan code << 8) | character code, as INT 16h
// function 00h returns them in AX. Host key events (window or script) are
// translated to entries by the host; the program only sees entries.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace pc {

struct KeyEntry {
    uint8_t character = 0;  // 0 (or E0h) for extended keys
    uint8_t scanCode = 0;   // set-1 scan code
    uint16_t ax() const { return static_cast<uint16_t>((scanCode << 8) | character); }
    bool operator==(const KeyEntry&) const = default;
};

// Bits of the shift-flag byte at 0040:0017.
namespace KeyFlag {
inline constexpr uint8_t RightShift = 0x01;
inline constexpr uint8_t LeftShift = 0x02;
inline constexpr uint8_t Ctrl = 0x04;
inline constexpr uint8_t Alt = 0x08;
inline constexpr uint8_t ScrollLock = 0x10;
inline constexpr uint8_t NumLock = 0x20;
inline constexpr uint8_t CapsLock = 0x40;
inline constexpr uint8_t Insert = 0x80;
}  // namespace KeyFlag

class Keyboard {
public:
    static constexpr size_t BufferEntries = 15;  // as the BIOS ring holds

    // INT 16h function 05h (and the host's key events): false when full.
    bool push(KeyEntry key);
    // INT 16h function 01h without removing; empty when no key waits.
    std::optional<KeyEntry> peek() const;
    // Removes and returns the first entry, if any (function 00h without the wait;
    // the waiting form is Machine::readKey).
    std::optional<KeyEntry> take();
    void clear();

    uint8_t flags() const;
    void setFlags(uint8_t flags);
    void toggleInsert();

private:
    mutable std::mutex m_mutex;
    std::deque<KeyEntry> m_buffer;
    // The buffer's size, kept under the lock and read without it: the main
    // loop polls on every pass, and nearly always finds no key.
    std::atomic<size_t> m_size{0};
    uint8_t m_flags = 0;
};

}  // namespace pc
