// Display::drawCells: runs of terminal cells, eight at a time. For every
// plane and glyph row the eight bytes of a group are composed in one word
// and stored at once, an eighth of the stores of cell-by-cell drawing. Per
// cell and plane the byte is bg ^ ((fg ^ bg) & glyph), with fg and bg all
// ones or all zero by the colours' bit of that plane.

#include <bit>
#include <cstring>

#include "ui/Display.h"
#include "ui/detail/CellGroup.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui::detail {

namespace {

// The shift that puts a byte at address offset k of a stored word.
constexpr int byteShift(size_t k) {
    return std::endian::native == std::endian::little ? static_cast<int>(8 * k) : static_cast<int>(8 * (7 - k));
}

}  // namespace

void drawCellGroupPortable(uint8_t* const planes[4], size_t at, const CellGroup& g) {
    uint64_t bgMask[4] = {}, flipMask[4] = {};
    for (size_t k = 0; k < CellGroupSize; ++k) {
        for (int p = 0; p < 4; ++p) {
            const uint64_t bg = (g.background[k] >> p) & 1 ? 0xFFu : 0x00u;
            const uint64_t fg = (g.foreground[k] >> p) & 1 ? 0xFFu : 0x00u;
            bgMask[p] |= bg << byteShift(k);
            flipMask[p] |= (bg ^ fg) << byteShift(k);
        }
    }
    for (int r = 0; r < GlyphRows; ++r) {
        uint64_t row = 0;
        for (size_t k = 0; k < CellGroupSize; ++k) row |= uint64_t{g.glyphs[k][r]} << byteShift(k);
        for (int p = 0; p < 4; ++p) {
            const uint64_t word = bgMask[p] ^ (flipMask[p] & row);
            std::memcpy(planes[p] + at + static_cast<size_t>(r) * BytesPerRow, &word, sizeof word);
        }
    }
}

#if defined(__SSE2__)

// The glyphs are transposed in registers into rows of eight cells: after
// three rounds of unpacking, register j holds rows 2j and 2j + 1.
void drawCellGroupFast(uint8_t* const planes[4], size_t at, const CellGroup& g) {
    __m128i r[8];
    for (size_t k = 0; k < CellGroupSize; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.glyphs[k]));
    __m128i t[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        t[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    __m128i u[8];
    for (int h = 0; h < 2; ++h) {
        const int a = h * 4;  // cells 0-3, then 4-7
        u[a + 0] = _mm_unpacklo_epi16(t[a + 0], t[a + 2]);  // rows 0-3
        u[a + 1] = _mm_unpackhi_epi16(t[a + 0], t[a + 2]);  // rows 4-7
        u[a + 2] = _mm_unpacklo_epi16(t[a + 1], t[a + 3]);  // rows 8-11
        u[a + 3] = _mm_unpackhi_epi16(t[a + 1], t[a + 3]);  // rows 12-15
    }
    __m128i rows[8];
    for (int q = 0; q < 4; ++q) {
        rows[2 * q] = _mm_unpacklo_epi32(u[q], u[4 + q]);
        rows[2 * q + 1] = _mm_unpackhi_epi32(u[q], u[4 + q]);
    }
    // Colours of the eight cells, repeated for the second row of each register.
    const __m128i fg8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.foreground));
    const __m128i bg8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g.background));
    const __m128i fg = _mm_unpacklo_epi64(fg8, fg8);
    const __m128i bg = _mm_unpacklo_epi64(bg8, bg8);
    for (int p = 0; p < 4; ++p) {
        const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << p));
        const __m128i bgMask = _mm_cmpeq_epi8(_mm_and_si128(bg, bit), bit);
        const __m128i flip = _mm_xor_si128(bgMask, _mm_cmpeq_epi8(_mm_and_si128(fg, bit), bit));
        uint8_t* out = planes[p] + at;
        for (int j = 0; j < 8; ++j) {
            const __m128i two = _mm_xor_si128(bgMask, _mm_and_si128(flip, rows[j]));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * j) * BytesPerRow), two);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * j + 1) * BytesPerRow), _mm_unpackhi_epi64(two, two));
        }
    }
}

#else

void drawCellGroupFast(uint8_t* const planes[4], size_t at, const CellGroup& g) { drawCellGroupPortable(planes, at, g); }

#endif

}  // namespace ui::detail

namespace ui {

void Display::drawCells(int y, int col, const CellInk* cells, size_t count) {
    if (count == 0 || cells == nullptr) return;
    if (count > BytesPerRow * 8 || !fits(y, col, static_cast<int>(count), GlyphRows)) return;
    const size_t base = static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col);
    uint8_t* planes[4];
    std::memcpy(planes, m_planes, sizeof planes);
    size_t i = 0;
    for (; i + detail::CellGroupSize <= count; i += detail::CellGroupSize) {
        detail::CellGroup g;
        for (size_t k = 0; k < detail::CellGroupSize; ++k) {
            const CellInk& c = cells[i + k];
            g.glyphs[k] = m_font + size_t{c.code} * GlyphRows;
            g.foreground[k] = c.foreground;
            g.background[k] = c.background;
        }
        detail::drawCellGroupFast(planes, base + i, g);
    }
    for (; i < count; ++i) drawCell(y, col + static_cast<int>(i), cells[i].code, cells[i].foreground, cells[i].background);
}

}  // namespace ui
