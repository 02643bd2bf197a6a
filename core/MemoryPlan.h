#pragma once
// The program's DOS memory: its own block shrunk to 2688h paragraphs, then
// the scroll-back, box save and phone-book blocks. A segment of 0 means the
// block is not held.

#include <cstdint>

namespace pc {
class Dos;
}

namespace core {

inline constexpr uint16_t ProgramParagraphs = 0x2688;
inline constexpr uint16_t ScrollBackParagraphs = 0x2000;
inline constexpr uint16_t BoxSaveParagraphs = 0x05E0;
inline constexpr uint16_t PhoneBookParagraphs = 0x0CD5;

class MemoryPlan {
public:
    // All or nothing: on a failure the blocks already obtained are freed.
    [[nodiscard]] bool take(pc::Dos& dos);
    // The three blocks alone, in the same order and sizes (the program's
    // own block already shrunk): all or nothing as take().
    [[nodiscard]] bool takeBlocks(pc::Dos& dos);
    void release(pc::Dos& dos);

    uint16_t scrollBackSegment() const { return m_scrollBack; }
    uint16_t boxSaveSegment() const { return m_boxSave; }
    uint16_t phoneBookSegment() const { return m_phoneBook; }

private:
    uint16_t m_scrollBack = 0;
    uint16_t m_boxSave = 0;
    uint16_t m_phoneBook = 0;
};

}  // namespace core
