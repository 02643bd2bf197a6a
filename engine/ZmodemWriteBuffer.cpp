/*
 * Gathers small pieces in memory and writes them in one go, while pieces of the buffer's size or
 * more go straight to the file after the older bytes, which keeps the file in order.
 */
#include "ZmodemWriteBuffer.h"

#include <algorithm>

namespace engine {

namespace {

bool writeWhole(pc::Dos& dos, pc::FileHandle handle, std::span<const uint8_t> data) {
    const auto written = dos.write(handle, data);
    return written.ok() && *written == data.size();
}

}  // namespace

bool ZmodemWriteBuffer::append(std::span<const uint8_t> data) {
    if (m_fill + data.size() >= m_bytes.size() && !flush()) {
        return false;
    }
    if (data.size() >= m_bytes.size()) {
        return writeWhole(m_dos, m_handle, data);
    }
    std::copy(data.begin(), data.end(), m_bytes.begin() + static_cast<ptrdiff_t>(m_fill));
    m_fill += data.size();
    return true;
}

bool ZmodemWriteBuffer::flush() {
    if (m_fill == 0) {
        return true;
    }
    const size_t fill = m_fill;
    // Emptied before the write, so a failed write is not repeated by the next flush.
    m_fill = 0;
    return writeWhole(m_dos, m_handle, std::span<const uint8_t>(m_bytes.data(), fill));
}

}  // namespace engine
