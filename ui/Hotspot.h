#pragma once
// Clickable screen rectangles and the lists of selectable words.
//
// A Hotspot names the dialog step a click on it continues at (see
// docs/dialog-model.md). Tables are tested in order; the first rectangle
// that contains the point wins, so earlier records take precedence.

#include <cstdint>
#include <span>

namespace ui {

// A dialog step. Each dialog numbers its own steps; two values are shared.
using StepId = uint16_t;
inline constexpr StepId FinishStep = 0xFFFE;  // leave the dialog, accepted
inline constexpr StepId LeaveStep = 0xFFFF;   // leave the dialog, cancelled

struct Point {
    int row = 0;     // pixel row
    int column = 0;  // pixel column
};

struct Hotspot {
    uint16_t top = 0;  // pixel rows and columns, all inclusive
    uint16_t left = 0;
    uint16_t bottom = 0;
    uint16_t right = 0;
    StepId step = 0;
    uint16_t tag = 0;  // free for the dialog, e.g. which choice of a group

    constexpr bool contains(Point p) const {
        return p.row >= top && p.row <= bottom && p.column >= left && p.column <= right;
    }
};

using HotspotTable = std::span<const Hotspot>;

// The first record containing the point, or nullptr.
[[nodiscard]] const Hotspot* hitTest(HotspotTable table, Point p);

struct ListItem {
    uint16_t row = 0;     // pixel row of the word's top
    uint16_t column = 0;  // character column of its first letter
    uint16_t length = 0;  // characters
    uint16_t lastRow = 16;  // rows below `row` it covers: a text line's, or a taller control's

    // Rows row..row+lastRow, pixel columns 8*column..8*(column+length), inclusive.
    constexpr bool contains(Point p) const {
        return p.row >= row && p.row <= row + lastRow && p.column >= 8 * column &&
               p.column <= 8 * (column + length);
    }
};

// A hotspot over exactly the cells a word covers (the rectangle its
// ListItem hit-tests), naming the step a click on it continues at.
[[nodiscard]] constexpr Hotspot hotspotOver(const ListItem& word, StepId step, uint16_t tag = 0) {
    return {word.row,
            static_cast<uint16_t>(8 * word.column),
            static_cast<uint16_t>(word.row + 16),
            static_cast<uint16_t>(8 * (word.column + word.length)),
            step,
            tag};
}

// The list a chooser works on. `selected` is 1-based and updated in place;
// hotKeys holds two key characters per item (may be empty: no hot letters).
struct SelectionList {
    uint16_t selected = 1;
    std::span<const ListItem> items;
    std::span<const uint8_t> hotKeys;

    uint16_t count() const { return static_cast<uint16_t>(items.size()); }
};

// The 1-based index of the first item containing the point, or 0.
[[nodiscard]] uint16_t hitItem(std::span<const ListItem> items, Point p);

}  // namespace ui
