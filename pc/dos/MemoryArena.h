#pragma once
// Conventional memory as DOS hands it out: a chain of blocks in paragraphs
// (16 bytes), each preceded by a one-paragraph control block, allocated
// first fit. The program's own block comes first. Host memory backs the
// whole arena, so a segment's bytes stay where they are for the block's life
// and moving data between blocks and extended memory works on real bytes.
// The backing may be given (memory shared with a parent program, which then
// reads the same bytes at the same addresses, see bytesAt).
//
// A failed allocate or resize leaves in limitParagraphs() what DOS leaves in
// BX: the largest block allocate could give, or the most the block could be
// resized to.

#include <cstdint>
#include <span>
#include <vector>

#include "pc/Dos.h"

namespace pc::dos {

// The arena starts above the interrupt table, BIOS data and DOS itself.
inline constexpr uint16_t ArenaBaseSegment = 0x0100;

class MemoryArena {
public:
    // With `backing` empty the arena owns its memory; otherwise it uses the
    // first arenaBytes of it (as many as it has).
    MemoryArena(uint32_t arenaBytes, uint32_t programBytes, std::span<uint8_t> backing = {});

    // The arena's bytes at a real-mode address for memory laid out as an
    // arena's (ArenaBaseSegment first); empty when the range leaves it.
    static std::span<uint8_t> bytesAt(std::span<uint8_t> memory, uint32_t address, uint32_t length);

    uint16_t programSegment() const { return m_programSegment; }
    DosResult<uint16_t> allocate(uint16_t paragraphs);
    DosError free(uint16_t segment);
    DosError resize(uint16_t segment, uint16_t paragraphs);
    uint16_t limitParagraphs() const { return m_limitParagraphs; }

    // The block's bytes; empty for a segment that starts no allocated block.
    std::span<uint8_t> blockMemory(uint16_t segment);
    // Arena bytes at a real-mode address, for copies that do not care about
    // block bounds (XMS moves); empty when the range leaves the arena.
    std::span<uint8_t> linear(uint32_t address, uint32_t length);

    uint16_t largestFree() const;

private:
    struct Block {
        uint16_t segment;     // first paragraph after the control block
        uint32_t paragraphs;  // size without the control block
        bool used;
    };

    // Index of the used block that starts at segment, or -1.
    int findUsed(uint16_t segment) const;
    void split(size_t index, uint32_t paragraphs);
    void mergeFreeAfter(size_t index);

    std::vector<uint8_t> m_owned;
    std::span<uint8_t> m_memory;    // from ArenaBaseSegment on
    std::vector<Block> m_blocks;    // in address order, covering the arena
    uint16_t m_programSegment = 0;
    uint16_t m_limitParagraphs = 0;
};

}  // namespace pc::dos
