#pragma once
// Where the phone book list stands: the entry in its first row and the
// highlighted row, and what the paging keys do to them. Pure.

#include <cstdint>

namespace phonebook {

inline constexpr int ListRows = 14;
inline constexpr int ListEntries = 500;
inline constexpr int LastTop = ListEntries - ListRows + 1;  // 487
inline constexpr int PageStep = 13;

struct ListPosition {
    int top = 1;  // 1-based entry number in the first row, 1..487
    int row = 1;  // highlighted row, 1..14

    // The highlighted slot, 0-based.
    int slot() const { return top + row - 2; }
    bool operator==(const ListPosition&) const = default;
};

enum class ListKey : uint8_t { Up, Down, PageUp, PageDown, Home, End };

// The new position, and whether the rows must be drawn again (the page
// moved) rather than only the highlight.
struct ListMove {
    ListPosition position;
    bool redrawRows = false;
};

[[nodiscard]] ListMove moveList(ListPosition position, ListKey key);

// The key of a scan code handed back by the chooser, if it is one of ours.
[[nodiscard]] bool listKeyForScanCode(uint8_t scanCode, ListKey& key);

}  // namespace phonebook
