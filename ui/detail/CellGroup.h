#pragma once
// Eight terminal cells drawn at once (Display::drawCells). Both forms are
// built so that tests can hold the vector form to the portable one.

#include <cstddef>
#include <cstdint>

namespace ui::detail {

inline constexpr size_t CellGroupSize = 8;

struct CellGroup {
    const uint8_t* glyphs[CellGroupSize];  // 16 rows each
    uint8_t foreground[CellGroupSize];
    uint8_t background[CellGroupSize];
};

// Draws the group into planes[0..3] from byte offset at, rows 80 bytes apart.
void drawCellGroupPortable(uint8_t* const planes[4], size_t at, const CellGroup& group);

// The SSE2 form where the compiler targets it, else the portable one.
void drawCellGroupFast(uint8_t* const planes[4], size_t at, const CellGroup& group);

}  // namespace ui::detail
