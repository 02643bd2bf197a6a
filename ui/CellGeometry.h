#pragma once
// The character cell of the 640 x 480 screen: one plane byte (8 pixels)
// wide and one glyph high, 80 cells to a pixel row. Text positions are
// (pixel row y, cell column); a row of text covers CellHeight pixel rows.

namespace ui {

inline constexpr int CellWidth = 8;     // pixels
inline constexpr int CellHeight = 16;   // pixel rows
inline constexpr int BytesPerRow = 80;  // cells, and bytes of a pixel row in each plane

}  // namespace ui
