#pragma once
// One cell of the terminal screen and the geometry of the screen buffer.
//
// ScreenCell (2 bytes):
// | Field     | Bits | Meaning                                              |
// |-----------|------|------------------------------------------------------|
// | character | 8    | glyph index into the 256-glyph font; 0 = empty cell  |
// | attribute | 8    | bits 7-4 background colour index; bits 3-0 the       |
// |           |      | foreground stored complemented (15 - shown colour)   |

#include <cstdint>

namespace terminal {

inline constexpr int ScreenRows = 24;
inline constexpr int ScreenColumns = 80;
inline constexpr int LastRow = ScreenRows - 1;
inline constexpr int LastColumn = ScreenColumns - 1;

struct ScreenCell {
    uint8_t character = 0;
    uint8_t attribute = 0;
    bool operator==(const ScreenCell&) const = default;
};
static_assert(sizeof(ScreenCell) == 2);

// The attribute of a written cell: background * 16 + stored foreground.
[[nodiscard]] constexpr uint8_t cellAttribute(uint8_t background, uint8_t storedForeground) {
    return static_cast<uint8_t>((background << 4) | (storedForeground & 0x0F));
}
// A blank cell: character 0, background only (foreground nibble 0).
[[nodiscard]] constexpr ScreenCell blankCell(uint8_t background) {
    return ScreenCell{0, static_cast<uint8_t>(background << 4)};
}
[[nodiscard]] constexpr uint8_t backgroundOf(ScreenCell cell) {
    return cell.attribute >> 4;
}
// The colour index a cell's glyph is shown in.
[[nodiscard]] constexpr uint8_t shownForegroundOf(ScreenCell cell) {
    return static_cast<uint8_t>(15 - (cell.attribute & 0x0F));
}

}  // namespace terminal
