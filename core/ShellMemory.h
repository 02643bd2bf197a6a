#pragma once
// The program's large blocks around a child program. Before the child runs
// they are copied into one extended-memory block and given back to DOS, so
// the child has the memory; afterwards they are taken again and filled from
// extended memory. Without an XMS driver, or when it has no room, the blocks
// stay where they are.
//
// Extended-memory save area (194 KB):
// | Offset | Size   | Content                                  |
// |--------|--------|------------------------------------------|
// | 0      | 65,536 | the first 64 KB of the scroll-back block |
// | 10000h | 52,560 | the phone-book block                     |
//
// The box save block holds nothing that must survive and is not kept.

#include <cstdint>

#include "core/MemoryPlan.h"
#include "core/XmsDriver.h"

namespace pc {
class Dos;
}

namespace core {

inline constexpr uint16_t ShellSaveKilobytes = 194;
inline constexpr uint32_t ShellSaveScrollBackOffset = 0;
inline constexpr uint32_t ShellSaveScrollBackBytes = 0x10000;
inline constexpr uint32_t ShellSavePhoneBookOffset = 0x10000;
inline constexpr uint32_t ShellSavePhoneBookBytes = 0xCD50;

enum class ShellRestore : uint8_t {
    NothingMoved,  // the blocks stayed allocated
    Restored,      // the blocks are back, possibly at other segments
    MemoryError,   // they could not all be had again; none is held
};

class ShellMemory {
public:
    // Saves the two areas and frees the three blocks; false when they stay
    // (no driver, no room in extended memory, or a copy that failed).
    bool stash(pc::Dos& dos, MemoryPlan& plan, const XmsEntry& xms);
    // After the child: the blocks again and their contents back.
    [[nodiscard]] ShellRestore restore(pc::Dos& dos, MemoryPlan& plan);

private:
    uint16_t m_handle = 0;  // 0 when nothing is saved
};

}  // namespace core
