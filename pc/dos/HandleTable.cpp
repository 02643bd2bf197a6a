/*
 * Keeps open files in a vector of optional slots whose size is fixed at construction. add fills
 * the lowest empty slot, and find does the range check that remove relies on. remove empties the
 * slot without closing the descriptor, which passes to the caller.
 */
#include "pc/dos/HandleTable.h"

#include <unistd.h>

#include <algorithm>

namespace pc::dos {

// A limit of 20 gives 15 slots, handles 5 to 19; the test keeps a small limit from wrapping
// around.
HandleTable::HandleTable(size_t limit)
    : m_slots(limit > FirstFileHandle ? limit - FirstFileHandle : 0) {}

HandleTable::~HandleTable() {
    for (const std::optional<OpenFile>& slot : m_slots) {
        if (slot) {
            ::close(slot->fd);
        }
    }
}

bool HandleTable::hasFreeHandle() const {
    return std::any_of(m_slots.begin(), m_slots.end(), [](const auto& s) { return !s; });
}

std::optional<FileHandle> HandleTable::add(OpenFile file) {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i]) {
            m_slots[i] = std::move(file);
            return static_cast<FileHandle>(FirstFileHandle + i);
        }
    }
    return std::nullopt;
}

OpenFile* HandleTable::find(FileHandle handle) {
    if (handle < FirstFileHandle || size_t{handle} - FirstFileHandle >= m_slots.size()) {
        return nullptr;
    }
    std::optional<OpenFile>& slot = m_slots[handle - FirstFileHandle];
    return slot ? &*slot : nullptr;
}

std::optional<OpenFile> HandleTable::remove(FileHandle handle) {
    OpenFile* file = find(handle);
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<OpenFile> taken = std::move(*file);
    m_slots[handle - FirstFileHandle].reset();
    return taken;
}

}  // namespace pc::dos
