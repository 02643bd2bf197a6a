#pragma once
// Extended memory as an XMS driver gives it: handles of blocks sized in KB,
// allocated (09h), freed (0Ah) and copied to and from (0Bh). Handle 0 in a
// move names conventional memory, its offset then being segment << 16 |
// offset as in the move structure. Blocks are host memory, zeroed when made.
//
// Move structure of function 0Bh (DS:SI), for reference:
//   00h  4  length in bytes
//   04h  2  source handle       06h  4  source offset
//   0Ah  2  destination handle  0Ch  4  destination offset

#include <cstdint>
#include <map>
#include <vector>

#include "pc/Dos.h"
#include "pc/dos/MemoryArena.h"

namespace pc::dos {

class Xms {
public:
    Xms(uint32_t totalKilobytes, size_t handleLimit, MemoryArena& conventional);

    DosResult<uint16_t> allocate(uint16_t kilobytes);
    DosError free(uint16_t handle);
    DosError move(uint32_t length, uint16_t srcHandle, uint32_t srcOffset, uint16_t dstHandle,
                  uint32_t dstOffset);
    uint32_t freeKilobytes() const { return m_freeKilobytes; }

private:
    // The bytes a move touches, or empty when they are not all there.
    std::span<uint8_t> range(uint16_t handle, uint32_t offset, uint32_t length);

    MemoryArena& m_conventional;
    size_t m_handleLimit;
    uint32_t m_freeKilobytes;
    std::map<uint16_t, std::vector<uint8_t>> m_blocks;
};

}  // namespace pc::dos
