/*
 * Parks the scroll-back and phone-book blocks in extended memory and brings them back. m_handle
 * links the two calls: stash sets it only after both copies succeed, and restore clears it, so a
 * repeated restore moves nothing.
 */
#include "core/ShellMemory.h"

#include "pc/Dos.h"

namespace core {
namespace {

// Handle 0 names conventional memory; its offset is segment:offset.
constexpr uint16_t Conventional = 0;

// The segment goes in the high word with offset 0: segment 2000h gives 20000000h.
uint32_t farPointer(uint16_t segment) {
    return static_cast<uint32_t>(segment) << 16;
}

}  // namespace

bool ShellMemory::stash(pc::Dos& dos, MemoryPlan& plan, const XmsEntry& xms) {
    if (!xms.present() || plan.scrollBackSegment() == 0) {
        return false;
    }
    const auto handle = dos.xmsAllocate(ShellSaveKilobytes);
    if (!handle.ok()) {
        return false;
    }
    const bool copied =
        dos.xmsMove(ShellSaveScrollBackBytes, Conventional, farPointer(plan.scrollBackSegment()),
                    *handle, ShellSaveScrollBackOffset)
            .ok() &&
        dos.xmsMove(ShellSavePhoneBookBytes, Conventional, farPointer(plan.phoneBookSegment()),
                    *handle, ShellSavePhoneBookOffset)
            .ok();
    if (!copied) {
        (void)dos.xmsFree(*handle);
        return false;
    }
    m_handle = *handle;
    // Released only now that both copies exist; a failure above leaves the plan's blocks in place.
    plan.release(dos);
    return true;
}

ShellRestore ShellMemory::restore(pc::Dos& dos, MemoryPlan& plan) {
    if (m_handle == 0) {
        return ShellRestore::NothingMoved;
    }
    // Forgotten before anything can fail, since both paths below free the handle.
    const uint16_t handle = m_handle;
    m_handle = 0;
    // Must precede the moves, which read the segments of the newly taken blocks.
    if (!plan.takeBlocks(dos)) {
        (void)dos.xmsFree(handle);
        return ShellRestore::MemoryError;
    }
    (void)dos.xmsMove(ShellSaveScrollBackBytes, handle, ShellSaveScrollBackOffset, Conventional,
                      farPointer(plan.scrollBackSegment()));
    (void)dos.xmsMove(ShellSavePhoneBookBytes, handle, ShellSavePhoneBookOffset, Conventional,
                      farPointer(plan.phoneBookSegment()));
    (void)dos.xmsFree(handle);
    return ShellRestore::Restored;
}

}  // namespace core
