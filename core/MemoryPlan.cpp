/*
 * Shrinks the program's own block before allocating three more, and records each segment so that
 * release() can free it.
 */
#include "core/MemoryPlan.h"

#include "pc/Dos.h"

namespace core {

bool MemoryPlan::take(pc::Dos& dos) {
    return dos.resize(dos.programSegment(), ProgramParagraphs).ok() && takeBlocks(dos);
}

// Call with no blocks held, or the stored segments are overwritten and lost.
bool MemoryPlan::takeBlocks(pc::Dos& dos) {
    for (auto [segment, paragraphs] : {std::pair{&m_scrollBack, ScrollBackParagraphs},
                                       std::pair{&m_boxSave, BoxSaveParagraphs},
                                       std::pair{&m_phoneBook, PhoneBookParagraphs}}) {
        const auto block = dos.allocate(paragraphs);
        if (!block.ok()) {
            // Blocks not reached hold 0 and are skipped.
            release(dos);
            return false;
        }
        *segment = *block;
    }
    return true;
}

void MemoryPlan::release(pc::Dos& dos) {
    for (uint16_t* segment : {&m_phoneBook, &m_boxSave, &m_scrollBack}) {
        if (*segment != 0) {
            (void)dos.free(*segment);
            *segment = 0;
        }
    }
}

}  // namespace core
