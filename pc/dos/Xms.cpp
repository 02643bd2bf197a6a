/*
 * Hands out blocks of extended memory by handle and copies bytes among them and conventional
 * memory. Allocating and freeing keep m_freeKilobytes in step with the block sizes. A move first
 * turns both ends into host byte ranges and copies only when both are complete.
 */
#include "pc/dos/Xms.h"

#include <cstring>

namespace pc::dos {

namespace {

constexpr uint32_t KilobyteBytes = 1024;

// The high word is the segment and the low word the offset: 0x12340010 gives 0x12340 + 0x10 =
// 0x12350.
uint32_t realModeLinear(uint32_t segmentOffset) {
    return (segmentOffset >> 16) * 16 + (segmentOffset & 0xFFFF);
}

}  // namespace

Xms::Xms(uint32_t totalKilobytes, size_t handleLimit, MemoryArena& conventional)
    : m_conventional(conventional), m_handleLimit(handleLimit), m_freeKilobytes(totalKilobytes) {}

DosResult<uint16_t> Xms::allocate(uint16_t kilobytes) {
    if (kilobytes > m_freeKilobytes || m_blocks.size() >= m_handleLimit) {
        return {std::nullopt, DosError::InsufficientMemory};
    }
    // Handles start at 1 because 0 names conventional memory in a move. The lowest unused number
    // is taken, so freed handles are given out again.
    uint16_t handle = 1;
    while (m_blocks.contains(handle)) {
        ++handle;
    }
    m_blocks[handle].assign(size_t{kilobytes} * KilobyteBytes, 0);
    m_freeKilobytes -= kilobytes;
    return {handle, DosError::None};
}

DosError Xms::free(uint16_t handle) {
    const auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) {
        return DosError::InvalidHandle;
    }
    m_freeKilobytes += static_cast<uint32_t>(it->second.size() / KilobyteBytes);
    m_blocks.erase(it);
    return DosError::None;
}

DosError Xms::move(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                   uint32_t dstOffset) {
    const std::span<uint8_t> source = range(srcHandle, srcOffset, length);
    const std::span<uint8_t> destination = range(dstHandle, dstOffset, length);
    // A zero length succeeds whatever the handles are, since an empty range is then no sign of
    // failure.
    if (length > 0 && (source.empty() || destination.empty())) {
        const bool unknownHandle = (srcHandle != 0 && !m_blocks.contains(srcHandle)) ||
                                   (dstHandle != 0 && !m_blocks.contains(dstHandle));
        return unknownHandle ? DosError::InvalidHandle : DosError::InvalidAccess;
    }
    if (length > 0) {
        std::memmove(destination.data(), source.data(), length);  // ranges may overlap
    }
    return DosError::None;
}

std::span<uint8_t> Xms::range(uint16_t handle, uint32_t offset, uint32_t length) {
    if (handle == 0) {
        return m_conventional.linear(realModeLinear(offset), length);
    }
    const auto it = m_blocks.find(handle);
    // The sum is made in 64 bits: in 32 bits, offset 0xFFFFFFFF plus length 2 would wrap to 1 and
    // pass.
    if (it == m_blocks.end() || uint64_t{offset} + length > it->second.size()) {
        return {};
    }
    return {it->second.data() + offset, length};
}

}  // namespace pc::dos
