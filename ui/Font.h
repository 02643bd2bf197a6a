#pragma once
// The program's own 8 x 16 font: 256 glyphs in code page 437 order, 16 bytes
// each (row 0 first, most significant bit leftmost), the VGA ROM shapes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ui/CellGeometry.h"

namespace ui {

// A glyph fills its cell from top to bottom.
inline constexpr int GlyphRows = CellHeight;
inline constexpr size_t FontBytes = 256 * GlyphRows;

using FontTable = std::span<const uint8_t, FontBytes>;

// The program's font table.
[[nodiscard]] FontTable ownFont();

// The 16 rows of one glyph.
[[nodiscard]] inline std::span<const uint8_t, GlyphRows> glyph(FontTable font, uint8_t code) {
    return font.subspan<0, FontBytes>().subspan(size_t{code} * GlyphRows).first<GlyphRows>();
}

}  // namespace ui
