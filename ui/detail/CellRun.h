#pragma once
// A run of side-by-side terminal cells on one text row, drawn at once
// (Display::drawCells and Display::drawAttributeCells). The vector form
// first turns the glyphs into rows of the whole run, then writes each
// plane row after row: per plane and glyph row, sixteen cells go out in
// one store. Both forms are built so that tests can hold the vector form
// to the portable one.

#include <cstddef>
#include <cstdint>

#include "ui/Font.h"

namespace ui::detail {

inline constexpr size_t MaxRunCells = 80;

struct CellRun {
    const uint8_t* font = nullptr;  // 256 glyphs of 16 rows
    size_t count = 0;               // cells 0..count-1 are drawn; at most MaxRunCells
    uint8_t codes[MaxRunCells] = {};
    uint8_t foreground[MaxRunCells] = {};
    uint8_t background[MaxRunCells] = {};
};

// Where the sixteen pixel rows of a run start in every plane: at[r] is the
// offset of the run's first byte in glyph row r. `stacked` when each row
// lies 80 bytes after the one before, as in a flat plane (rows that were
// not moved apart), so that loops can step by a constant.
// Left uninitialised on purpose: it is built for every glyph drawn, and
// clearing it first would cost as much as the glyph.
struct RunRows {
    size_t at[GlyphRows];
    bool stacked;
};

// Draws the run into planes[0..3] at its rows: per cell and plane the byte
// is bg ^ ((fg ^ bg) & glyph), with fg and bg all ones or all zero by the
// colours' bit of that plane.
void drawCellRunPortable(uint8_t* const planes[4], const RunRows& rows, const CellRun& run);

// The SSE2 form where the compiler targets it, else the portable one.
void drawCellRunFast(uint8_t* const planes[4], const RunRows& rows, const CellRun& run);

// Fills codes and colours of the run from count (code, attribute) byte
// pairs: background = attribute >> 4, foreground = 15 - (attribute & 15).
// count is at most MaxRunCells.
void fillRunPortable(CellRun& run, const uint8_t* pairs, size_t count);
// The SSE2 form where the compiler targets it, else the portable one.
void fillRunFast(CellRun& run, const uint8_t* pairs, size_t count);

}  // namespace ui::detail
