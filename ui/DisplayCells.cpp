// Display::drawCells, Display::drawAttributeCells and the run drawing under
// them: each vector form sits beside its portable twin.

#include <algorithm>
#include <cstring>

#include "ui/Display.h"
#include "ui/detail/CellRun.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ui::detail {


void drawCellRunPortable(uint8_t* const planes[4], const RunRows& rows, const CellRun& run) {
    const size_t count = std::min(run.count, MaxRunCells);
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* glyph = run.font + size_t{run.codes[k]} * GlyphRows;
        for (int p = 0; p < 4; ++p) {
            const uint8_t bg = (run.background[k] >> p) & 1 ? 0xFF : 0x00;
            const uint8_t fg = (run.foreground[k] >> p) & 1 ? 0xFF : 0x00;
            for (int r = 0; r < GlyphRows; ++r)
                planes[p][rows.at[r] + k] = static_cast<uint8_t>(bg ^ ((bg ^ fg) & glyph[r]));
        }
    }
}

namespace {

// Cells k..count-1 of the run, one at a time.
void fillCells(CellRun& run, const uint8_t* pairs, size_t k, size_t count) {
    for (; k < count; ++k) {
        const uint8_t attribute = pairs[2 * k + 1];
        run.codes[k] = pairs[2 * k];
        run.foreground[k] = static_cast<uint8_t>(15 - (attribute & 0x0F));
        run.background[k] = static_cast<uint8_t>(attribute >> 4);
    }
}

}  // namespace

void fillRunPortable(CellRun& run, const uint8_t* pairs, size_t count) {
    run.count = count;
    fillCells(run, pairs, 0, count);
}

#if defined(__SSE2__)

void fillRunFast(CellRun& run, const uint8_t* pairs, size_t count) {
    run.count = count;
    size_t k = 0;
    // Sixteen cells at a time: the low bytes of the 16-bit lanes are the
    // codes, the high bytes the attributes.
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (; k + 16 <= count; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * k + 16));
        const __m128i codes = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i attributes = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        // Background: the high nibble; foreground: 15 - mask = mask ^ 15.
        const __m128i background = _mm_and_si128(_mm_srli_epi16(attributes, 4), nibble);
        const __m128i foreground = _mm_xor_si128(_mm_and_si128(attributes, nibble), nibble);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.codes + k), codes);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.foreground + k), foreground);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(run.background + k), background);
    }
    fillCells(run, pairs, k, count);
}

namespace {

// The loops over registers are unrolled so that the registers stay
// registers instead of arrays on the stack.
#define UNROLL _Pragma("GCC unroll 16")

constexpr size_t Wide = 16;
constexpr size_t Narrow = 8;

// Glyph row r of run cell k is at rows[r][k]; the rows are padded so that
// a 16-byte access at any chunk start stays inside.
struct GlyphRows16 {
    alignas(16) uint8_t rows[GlyphRows][MaxRunCells + Wide];
};

// Sixteen glyphs (one register each, row r in byte r) become sixteen glyph
// rows (one register each, cell k in byte k) in four rounds of unpacking,
// each interleaving pairs at twice the width of the round before. The
// rounds leave glyph row RowOf[i] in register i: i with its four bits
// reversed.
constexpr int RowOf[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

// One round: the low and the high halves of each pair of registers,
// interleaved at the round's width, go to the first and second half of out.
template <class Low, class High>
void interleavePairs(const __m128i (&in)[16], __m128i (&out)[16], Low low, High high) {
    UNROLL for (int i = 0; i < 8; ++i) {
        out[i] = low(in[2 * i], in[2 * i + 1]);
        out[i + 8] = high(in[2 * i], in[2 * i + 1]);
    }
}

void transposeInto(GlyphRows16& out, size_t first, const uint8_t* font, const uint8_t* codes) {
    __m128i x[16];
    UNROLL for (size_t k = 0; k < Wide; ++k) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(font + size_t{codes[k]} * GlyphRows));
    __m128i y[16];
    interleavePairs(x, y, [](__m128i a, __m128i b) { return _mm_unpacklo_epi8(a, b); }, [](__m128i a, __m128i b) { return _mm_unpackhi_epi8(a, b); });
    interleavePairs(y, x, [](__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }, [](__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); });
    interleavePairs(x, y, [](__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }, [](__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); });
    interleavePairs(y, x, [](__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }, [](__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); });
    UNROLL for (int i = 0; i < 16; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(out.rows[RowOf[i]] + first), x[i]);
}

// Sixteen bytes, or eight in the low half.
__m128i loadBytes(const uint8_t* at, size_t width) {
    return width == Wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

// One plane, chunk after chunk, each chunk's sixteen pixel rows in turn.
// Where glyph row r starts: a constant step from the first row, or a table.
struct StackedRows {
    uint8_t* first;
    uint8_t* operator()(int r) const { return first + static_cast<size_t>(r) * pc::PlaneRowBytes; }
};
struct TableRows {
    uint8_t* plane;
    const size_t* at;
    uint8_t* operator()(int r) const { return plane + at[r]; }
};

template <size_t Width, class Rows>
void writePlane(Rows out, int plane, const GlyphRows16& glyphs, const CellRun& run, const size_t* starts,
                size_t chunks) {
    const __m128i bit = _mm_set1_epi8(static_cast<char>(1 << plane));
    for (size_t c = 0; c < chunks; ++c) {
        const size_t s = starts[c];
        const __m128i bgMask = _mm_cmpeq_epi8(_mm_and_si128(loadBytes(run.background + s, Width), bit), bit);
        const __m128i fgMask = _mm_cmpeq_epi8(_mm_and_si128(loadBytes(run.foreground + s, Width), bit), bit);
        const __m128i flip = _mm_xor_si128(bgMask, fgMask);
        UNROLL for (int r = 0; r < GlyphRows; ++r) {
            const __m128i glyph = loadBytes(glyphs.rows[r] + s, Width);
            const __m128i bytes = _mm_xor_si128(bgMask, _mm_and_si128(flip, glyph));
            auto* to = reinterpret_cast<__m128i*>(out(r) + s);
            if constexpr (Width == Wide)
                _mm_storeu_si128(to, bytes);
            else
                _mm_storel_epi64(to, bytes);
        }
    }
}

// The chunk starts that cover count cells (at least width) with chunks of
// width cells; a tail shorter than a chunk is one more chunk overlapping
// the one before, and cells written twice come out the same.
size_t chunkStarts(size_t count, size_t width, size_t* starts) {
    size_t chunks = 0;
    size_t s = 0;
    for (; s + width <= count; s += width) starts[chunks++] = s;
    if (s != count) starts[chunks++] = count - width;
    return chunks;
}

template <size_t Width>
void writePlanes(uint8_t* const planes[4], const RunRows& rows, const GlyphRows16& glyphs, const CellRun& run,
                 const size_t* starts, size_t chunks) {
    for (int p = 0; p < 4; ++p) {
        if (rows.stacked)
            writePlane<Width>(StackedRows{planes[p] + rows.at[0]}, p, glyphs, run, starts, chunks);
        else
            writePlane<Width>(TableRows{planes[p], rows.at}, p, glyphs, run, starts, chunks);
    }
}

}  // namespace

void drawCellRunFast(uint8_t* const planes[4], const RunRows& rows, const CellRun& run) {
    const size_t count = std::min(run.count, MaxRunCells);
    if (count < Narrow) {
        drawCellRunPortable(planes, rows, run);
        return;
    }
    size_t starts[MaxRunCells / Narrow + 1];
    GlyphRows16 glyphs;
    if (count >= Wide) {
        const size_t chunks = chunkStarts(count, Wide, starts);
        for (size_t c = 0; c < chunks; ++c) transposeInto(glyphs, starts[c], run.font, run.codes + starts[c]);
        writePlanes<Wide>(planes, rows, glyphs, run, starts, chunks);
        return;
    }
    // Eight to fifteen cells: one transposition of the codes padded to
    // sixteen, written as eight-cell chunks.
    uint8_t codes[Wide];
    std::fill(std::copy(run.codes, run.codes + count, codes), codes + Wide, run.codes[count - 1]);
    transposeInto(glyphs, 0, run.font, codes);
    const size_t chunks = chunkStarts(count, Narrow, starts);
    writePlanes<Narrow>(planes, rows, glyphs, run, starts, chunks);
}

#undef UNROLL

#else

void drawCellRunFast(uint8_t* const planes[4], const RunRows& rows, const CellRun& run) {
    drawCellRunPortable(planes, rows, run);
}

void fillRunFast(CellRun& run, const uint8_t* pairs, size_t count) {
    fillRunPortable(run, pairs, count);
}

#endif

}  // namespace ui::detail

namespace ui {

void Display::drawCells(int y, int col, const CellInk* cells, size_t count) {
    if (count == 0 || cells == nullptr) return;
    // A run within one row's 80 columns, so at most MaxRunCells.
    if (!fits(y, col, static_cast<int>(count), GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    const detail::RunRows rows = runRows(y, col);
    uint8_t* planes[4];
    std::memcpy(planes, m_planes, sizeof planes);
    detail::CellRun run;
    run.font = m_font;
    run.count = count;
    for (size_t k = 0; k < count; ++k) {
        run.codes[k] = cells[k].code;
        run.foreground[k] = cells[k].foreground;
        run.background[k] = cells[k].background;
    }
    detail::drawCellRunFast(planes, rows, run);
}

void Display::drawAttributeCells(int y, int col, const uint8_t* codeAttributePairs, size_t count) {
    if (count == 0 || codeAttributePairs == nullptr || count > detail::MaxRunCells)
        return;
    if (!fits(y, col, static_cast<int>(count), GlyphRows))
        return;
    m_vga.markRows(y, GlyphRows);
    m_run.font = m_font;
    detail::fillRunFast(m_run, codeAttributePairs, count);
    detail::drawCellRunFast(m_planes, runRows(y, col), m_run);
}

}  // namespace ui
