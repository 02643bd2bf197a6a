/*
 * Hands out DOS memory in 16-byte paragraphs from one buffer, either its own or one supplied by
 * the caller. m_blocks holds used and free blocks in address order, each preceded by one paragraph
 * for its control block, so together they cover the arena without gaps. split and mergeFreeAfter
 * keep that layout, and no two free blocks stay adjacent after an operation. When allocate or
 * resize runs out of room, m_limitParagraphs records the size that would have fitted.
 */
#include "pc/dos/MemoryArena.h"

#include <algorithm>

namespace pc::dos {

namespace {

constexpr uint32_t ParagraphBytes = 16;
constexpr uint32_t SegmentLimit = 0x10000;

}  // namespace

MemoryArena::MemoryArena(uint32_t arenaBytes, uint32_t programBytes, std::span<uint8_t> backing) {
    if (!backing.empty()) {
        arenaBytes = static_cast<uint32_t>(std::min<size_t>(arenaBytes, backing.size()));
    }
    // Segments are 16-bit, so the arena must end at or below segment 10000h.
    const uint32_t total = std::min(arenaBytes / ParagraphBytes, SegmentLimit - ArenaBaseSegment);
    const size_t bytes = static_cast<size_t>(total) * ParagraphBytes;
    if (backing.empty()) {
        m_owned.assign(bytes, 0);
        m_memory = m_owned;
    } else {
        m_memory = backing.first(bytes);
    }
    // Without a single paragraph the block list stays empty, and later calls find nothing to
    // allocate or free.
    if (total < 1) {
        return;
    }
    // With 100 paragraphs and a 160-byte program, the program gets 10 paragraphs at base + 1 and
    // the free rest has 88 at base + 12; the two control blocks make up the 100.
    m_blocks.push_back(Block{static_cast<uint16_t>(ArenaBaseSegment + 1), total - 1, false});
    const uint32_t wanted = (programBytes + ParagraphBytes - 1) / ParagraphBytes;
    split(0, std::min(wanted, total - 1));
    m_blocks[0].used = true;
    m_programSegment = m_blocks[0].segment;
}

DosResult<uint16_t> MemoryArena::allocate(uint16_t paragraphs) {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        // First fit: the lowest free block that is large enough is taken.
        if (!m_blocks[i].used && m_blocks[i].paragraphs >= paragraphs) {
            split(i, paragraphs);
            m_blocks[i].used = true;
            return {m_blocks[i].segment, DosError::None};
        }
    }
    m_limitParagraphs = largestFree();
    return {std::nullopt, DosError::InsufficientMemory};
}

DosError MemoryArena::free(uint16_t segment) {
    const int index = findUsed(segment);
    if (index < 0) {
        return DosError::InvalidMemoryBlock;
    }
    const auto i = static_cast<size_t>(index);
    m_blocks[i].used = false;
    // The block behind is absorbed first, then the block in front absorbs the result. If the one
    // in front is in use, the second call does nothing.
    mergeFreeAfter(i);
    if (i > 0) {
        mergeFreeAfter(i - 1);
    }
    return DosError::None;
}

DosError MemoryArena::resize(uint16_t segment, uint16_t paragraphs) {
    const int index = findUsed(segment);
    if (index < 0) {
        return DosError::InvalidMemoryBlock;
    }
    const auto i = static_cast<size_t>(index);
    if (paragraphs > m_blocks[i].paragraphs) {
        const bool nextFree = i + 1 < m_blocks.size() && !m_blocks[i + 1].used;
        // Growing also gains the neighbour's control paragraph: 10 paragraphs before a free block
        // of 5 can become 16.
        const uint32_t available =
            m_blocks[i].paragraphs + (nextFree ? 1 + m_blocks[i + 1].paragraphs : 0);
        if (paragraphs > available) {
            m_limitParagraphs = static_cast<uint16_t>(std::min<uint32_t>(available, 0xFFFF));
            return DosError::InsufficientMemory;
        }
        // Getting here means the next block is free, so the erase is valid. The whole neighbour is
        // taken, and split below gives back what is not needed.
        m_blocks[i].paragraphs = available;
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
    const size_t before = m_blocks.size();
    split(i, paragraphs);
    if (m_blocks.size() > before) {
        mergeFreeAfter(i + 1);  // the cut-off rest joins a free block behind it
    }
    return DosError::None;
}

std::span<uint8_t> MemoryArena::blockMemory(uint16_t segment) {
    const int index = findUsed(segment);
    if (index < 0) {
        return {};
    }
    const Block& block = m_blocks[static_cast<size_t>(index)];
    const size_t offset = static_cast<size_t>(block.segment - ArenaBaseSegment) * ParagraphBytes;
    return {m_memory.data() + offset, static_cast<size_t>(block.paragraphs) * ParagraphBytes};
}

std::span<uint8_t> MemoryArena::linear(uint32_t address, uint32_t length) {
    return bytesAt(m_memory, address, length);
}

std::span<uint8_t> MemoryArena::bytesAt(std::span<uint8_t> memory, uint32_t address,
                                        uint32_t length) {
    const uint64_t base = uint64_t{ArenaBaseSegment} * ParagraphBytes;
    // The lower bound is tested first because the unsigned subtraction would wrap; the 64-bit sum
    // cannot overflow for a large length.
    if (address < base || address - base + uint64_t{length} > memory.size()) {
        return {};
    }
    return {memory.data() + (address - base), length};
}

uint16_t MemoryArena::largestFree() const {
    uint32_t largest = 0;
    for (const Block& block : m_blocks) {
        if (!block.used) {
            largest = std::max(largest, block.paragraphs);
        }
    }
    return static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF));
}

int MemoryArena::findUsed(uint16_t segment) const {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        // Only the exact start segment of a used block matches, so a segment inside a block or a
        // second free of the same one gives -1.
        if (m_blocks[i].segment == segment && m_blocks[i].used) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void MemoryArena::split(size_t index, uint32_t paragraphs) {
    Block& block = m_blocks[index];
    // An exact fit leaves no rest. One spare paragraph becomes a free block of size 0, which keeps
    // the list without gaps until a merge absorbs it.
    if (block.paragraphs <= paragraphs) {
        return;
    }
    // The rest keeps one paragraph for its own control block.
    const Block rest{static_cast<uint16_t>(block.segment + paragraphs + 1),
                     block.paragraphs - paragraphs - 1, false};
    // Must come before the insert, which may reallocate m_blocks and leave the reference dangling.
    block.paragraphs = paragraphs;
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(index + 1), rest);
}

void MemoryArena::mergeFreeAfter(size_t index) {
    while (index + 1 < m_blocks.size() && !m_blocks[index].used && !m_blocks[index + 1].used) {
        // The added 1 is the absorbed block's control paragraph, which becomes ordinary free
        // space.
        m_blocks[index].paragraphs += 1 + m_blocks[index + 1].paragraphs;
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(index + 1));
    }
}

}  // namespace pc::dos
