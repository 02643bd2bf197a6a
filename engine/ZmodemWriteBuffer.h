#pragma once
// Received data on its way to the output file: collected up to 32768 bytes
// so that the disk is written in large pieces while the serial layer keeps
// taking bytes. A write that stores fewer bytes than asked (DOS reports a
// full disk that way, without an error) is a failed write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/Dos.h"

namespace engine {

inline constexpr size_t WriteBufferBytes = 32768;

class ZmodemWriteBuffer {
public:
    explicit ZmodemWriteBuffer(pc::Dos& dos) : m_dos(dos) {}

    // Where the data goes from now on; the buffer must be empty.
    void attach(pc::FileHandle handle) {
        m_handle = handle;
        m_fill = 0;
    }
    // Writes the buffer out first when it and the data together would reach
    // the buffer's size. False when a write failed; the data is then dropped.
    [[nodiscard]] bool append(std::span<const uint8_t> data);
    // Writes what the buffer holds. False when the write failed.
    [[nodiscard]] bool flush();
    // Forgets what the buffer holds (after a failed write).
    void discard() { m_fill = 0; }
    [[nodiscard]] size_t fill() const { return m_fill; }

private:
    pc::Dos& m_dos;
    pc::FileHandle m_handle = 0;
    size_t m_fill = 0;
    std::array<uint8_t, WriteBufferBytes> m_bytes{};
};

}  // namespace engine
