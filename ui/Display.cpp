/*
 * Draws text, fills and pictures into the four VGA planes at a pixel row and byte column. setPen
 * prepares plane lists that drawChar, drawText and fillRect then use, while cells, whole rows and
 * pictures write all four planes whatever the pen is. Each drawing call first checks its rectangle
 * with fits and does nothing if any part lies outside, then marks the rows it changes. Pixel rows
 * are found through an offset table, as neighbouring rows need not be neighbours in memory; where
 * they are, faster paths are taken.
 */
#include "ui/Display.h"

#include <cstring>
#include <utility>

namespace ui {

namespace {

constexpr uint8_t AllPlanes = 0x0F;
constexpr size_t RowStride = pc::PlaneRowBytes;

}  // namespace

// The plane pointers and the row table are fetched once and kept, so the Vga must outlive the
// Display. Offsets are read from the table at each draw.
Display::Display(pc::Vga& vga)
    : m_vga(vga),
      m_planes{vga.planeMemoryForMarkedWrites(0), vga.planeMemoryForMarkedWrites(1),
               vga.planeMemoryForMarkedWrites(2), vga.planeMemoryForMarkedWrites(3)},
      m_rowOffsets(vga.rowOffsets()),
      m_font(pc::Vga::romFont().data()) {
    setPen(White, 0);
}

void Display::setPen(uint8_t planeMask, uint8_t clearMask) {
    // Planes in planeMask alone take the glyph bits, planes in both masks are set to zero, and
    // planes outside planeMask keep what they hold. A pen of 15 with clear mask 8 draws in planes
    // 0 to 2 and clears plane 3; Cyan with 0 touches only planes 0 and 1.
    m_pen = Pen{static_cast<uint8_t>(planeMask & AllPlanes), static_cast<uint8_t>(clearMask & AllPlanes)};
    const uint8_t zeroPlanes = m_pen.planeMask & m_pen.clearMask;
    const uint8_t dataPlanes = m_pen.planeMask & static_cast<uint8_t>(~m_pen.clearMask & AllPlanes);
    m_dataCount = m_zeroCount = m_fillCount = 0;
    for (int p = 0; p < 4; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        if (dataPlanes & bit) {
            m_dataPlaneList[m_dataCount++] = m_planes[p];
            // The fill list holds data and cleared planes together, each with its own byte, so
            // fillRect needs a single loop.
            m_fillPlaneList[m_fillCount] = m_planes[p];
            m_fillValue[m_fillCount++] = 0xFF;
        } else if (zeroPlanes & bit) {
            m_zeroPlaneList[m_zeroCount++] = m_planes[p];
            m_fillPlaneList[m_fillCount] = m_planes[p];
            m_fillValue[m_fillCount++] = 0x00;
        }
    }
}

bool Display::fits(int y, int col, int widthBytes, int heightRows) const {
    if (y < 0 || col < 0 || widthBytes < 0 || heightRows < 0) return false;
    // An empty rectangle fits at any position that is not negative, even off the screen, so
    // callers that go on to look up rows must rule it out themselves.
    if (widthBytes == 0 || heightRows == 0) return true;
    // Plane memory is kept by pixel row, so a rectangle stays within its rows.
    if (col + widthBytes > BytesPerRow) return false;
    // The last byte of the rectangle is what counts: row 464 with 16 rows of full width ends at
    // 479 * 80 + 79 = 38399.
    const size_t last = static_cast<size_t>(y + heightRows - 1) * BytesPerRow +
                        static_cast<size_t>(col + widthBytes - 1);
    return last < pc::PlaneBytes;
}

detail::RunRows Display::runRows(int y, int col) const {
    // Built in locals: the result may lie anywhere, so stores into it would
    // be read back.
    const uint32_t* offsets = m_rowOffsets + y;
    size_t at[GlyphRows];
    for (int r = 0; r < GlyphRows; ++r) at[r] = offsets[r] + static_cast<size_t>(col);
    detail::RunRows rows;
    std::memcpy(rows.at, at, sizeof at);
    rows.stacked = stacked(y);
    return rows;
}

bool Display::stacked(int y) const {
    const uint32_t* offsets = m_rowOffsets + y;
    uint32_t differs = 0;
    // Any row that is not exactly r strides after the first leaves a bit set in differs. All rows
    // are compared without an early exit.
    for (uint32_t r = 1; r < GlyphRows; ++r) differs |= offsets[r] ^ (offsets[0] + r * RowStride);
    return differs == 0;
}

// Splits the rows into the longest stretches that are contiguous in memory and calls fill with
// each one's offset and row count. If four rows break after the second, fill is called twice, with
// 2 rows each time.
template <class Fill>
void Display::forEachStackedRun(int y, int rows, Fill fill) const {
    int first = y;
    // The loop goes one step past the last row to hand over the final stretch. The end test comes
    // first, so that extra row is never looked up.
    for (int r = y + 1; r <= y + rows; ++r) {
        if (r == y + rows || at(r, 0) != at(r - 1, 0) + RowStride) {
            fill(at(first, 0), r - first);
            first = r;
        }
    }
}

// The glyph rows go to the data planes, zero to the cleared planes. Rows
// and plane pointers are copied to locals first: byte stores may alias
// anything, which would otherwise force reloads after every store. Rows
// that lie one after another (the usual case) are written at a constant
// step, as in a flat plane.
void Display::writeGlyphStacked(size_t offset, const uint8_t* glyph) {
    uint8_t glyphRows[GlyphRows];
    std::memcpy(glyphRows, glyph, GlyphRows);
    const int dataCount = m_dataCount;
    const int zeroCount = m_zeroCount;
    uint8_t* data[4];
    uint8_t* zero[4];
    std::memcpy(data, m_dataPlaneList, sizeof data);
    std::memcpy(zero, m_zeroPlaneList, sizeof zero);
    for (int i = 0; i < dataCount; ++i) {
        uint8_t* out = data[i] + offset;
        for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = glyphRows[r];
    }
    for (int i = 0; i < zeroCount; ++i) {
        uint8_t* out = zero[i] + offset;
        for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = 0;
    }
}

// Does the same as writeGlyphStacked for rows that are scattered in memory, looking up each row's
// offset once and reusing it for every plane.
void Display::writeGlyph(int y, size_t col, const uint8_t* glyph) {
    uint8_t glyphRows[GlyphRows];
    std::memcpy(glyphRows, glyph, GlyphRows);
    const int dataCount = m_dataCount;
    const int zeroCount = m_zeroCount;
    uint8_t* data[4];
    uint8_t* zero[4];
    std::memcpy(data, m_dataPlaneList, sizeof data);
    std::memcpy(zero, m_zeroPlaneList, sizeof zero);
    size_t offsets[GlyphRows];
    for (int r = 0; r < GlyphRows; ++r) offsets[r] = at(y + r, static_cast<int>(col));
    for (int i = 0; i < dataCount; ++i)
        for (int r = 0; r < GlyphRows; ++r) data[i][offsets[r]] = glyphRows[r];
    for (int i = 0; i < zeroCount; ++i)
        for (int r = 0; r < GlyphRows; ++r) zero[i][offsets[r]] = 0;
}

void Display::drawChar(int y, int col, uint8_t code) {
    if (!fits(y, col, 1, GlyphRows)) return;
    // The plane pointers were obtained for marked writes, so the rows have to be marked here; the
    // writes themselves do not do it.
    m_vga.markRows(y, GlyphRows);
    // The font holds GlyphRows bytes for each code, one per pixel row, so any 8-bit code indexes
    // directly to its glyph.
    const uint8_t* glyph = m_font + size_t{code} * GlyphRows;
    if (stacked(y))
        writeGlyphStacked(at(y, col), glyph);
    else
        writeGlyph(y, static_cast<size_t>(col), glyph);
}

// Both colours are given in full, so the pen is ignored and the cell's old content is replaced in
// every plane. With foreground 7 on background 1, plane 0 is all ones, planes 1 and 2 hold the
// glyph, and plane 3 is zero.
void Display::drawCell(int y, int col, uint8_t code, uint8_t foreground, uint8_t background) {
    if (!fits(y, col, 1, GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    uint8_t glyph[GlyphRows];
    std::memcpy(glyph, m_font + size_t{code} * GlyphRows, GlyphRows);
    uint8_t* planes[4];
    std::memcpy(planes, m_planes, sizeof planes);
    const bool rowsStacked = stacked(y);
    size_t offsets[GlyphRows];
    offsets[0] = at(y, col);
    if (!rowsStacked) {
        for (int r = 1; r < GlyphRows; ++r) offsets[r] = at(y + r, col);
    }
    for (int p = 0; p < 4; ++p) {
        // Per plane the byte is the glyph, its inverse, all ones or all zero:
        // bg ^ (glyph & (fg ^ bg)).
        const uint8_t fg = (foreground >> p) & 1 ? 0xFF : 0x00;
        const uint8_t bg = (background >> p) & 1 ? 0xFF : 0x00;
        const uint8_t flip = fg ^ bg;
        if (rowsStacked) {
            uint8_t* out = planes[p] + offsets[0];
            if (fg == bg) {
                for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = fg;
            } else if (fg) {
                for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = glyph[r];
            } else {
                for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = static_cast<uint8_t>(~glyph[r]);
            }
        } else {
            for (int r = 0; r < GlyphRows; ++r) planes[p][offsets[r]] = static_cast<uint8_t>(bg ^ (glyph[r] & flip));
        }
    }
}

void Display::drawText(int y, int col, const uint8_t* text, size_t length) {
    if (length == 0 || text == nullptr) return;
    // The length is bounded before it is narrowed to int, so a huge size_t cannot turn into a
    // small or negative width. fits then limits it to the cells left in the row; text that is too
    // long is not drawn at all, rather than cut.
    if (length > BytesPerRow * 8 || !fits(y, col, static_cast<int>(length), GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    if (stacked(y)) {
        const size_t offset = at(y, col);
        for (size_t i = 0; i < length; ++i) writeGlyphStacked(offset + i, m_font + size_t{text[i]} * GlyphRows);
    } else {
        for (size_t i = 0; i < length; ++i)
            writeGlyph(y, static_cast<size_t>(col) + i, m_font + size_t{text[i]} * GlyphRows);
    }
}

void Display::fillRows(int y, int rows, uint8_t colour) {
    // Full width is what allows whole stretches of rows to be filled by one memset per plane,
    // since there are no bytes between them to spare.
    if (rows <= 0 || !fits(y, 0, BytesPerRow, rows))
        return;
    m_vga.markRows(y, rows);
    forEachStackedRun(y, rows, [&](size_t offset, int count) {
        for (int p = 0; p < 4; ++p) {
            std::memset(m_planes[p] + offset, ((colour >> p) & 1) ? 0xFF : 0x00,
                        static_cast<size_t>(count) * RowStride);
        }
    });
}

void Display::moveRows(int y, int from, int rows) {
    // Source and target must both fit, otherwise nothing moves.
    if (rows <= 0 || !fits(y, 0, BytesPerRow, rows) || !fits(from, 0, BytesPerRow, rows))
        return;
    m_vga.moveRows(y, from, rows);
}

std::array<uint8_t, 4> Display::planeBytes(int y, int col) const {
    std::array<uint8_t, 4> bytes{};
    // Outside the screen the result is four zeros, the same as for black pixels.
    if (!fits(y, col, 1, 1))
        return bytes;
    const size_t offset = at(y, col);
    for (size_t p = 0; p < 4; ++p) bytes[p] = m_planes[p][offset];
    return bytes;
}

void Display::setPlaneBytes(int y, int col, const std::array<uint8_t, 4>& bytes) {
    if (!fits(y, col, 1, 1))
        return;
    m_vga.markRows(y, 1);
    const size_t offset = at(y, col);
    for (size_t p = 0; p < 4; ++p) m_planes[p][offset] = bytes[p];
}

void Display::fillRect(int y, int col, int widthBytes, int heightRows) {
    // Empty sizes are turned away here because fits accepts them.
    if (widthBytes <= 0 || heightRows <= 0 || !fits(y, col, widthBytes, heightRows)) return;
    m_vga.markRows(y, heightRows);
    const size_t width = static_cast<size_t>(widthBytes);
    uint8_t* planes[4];
    uint8_t values[4];
    // The lists are copied whole, but only the first count entries are meaningful.
    std::memcpy(planes, m_fillPlaneList, sizeof planes);
    std::memcpy(values, m_fillValue, sizeof values);
    const int count = m_fillCount;
    if (width == 1 && heightRows == GlyphRows) {
        // A terminal cell's background: one byte per row.
        const detail::RunRows rows = runRows(y, col);
        for (int i = 0; i < count; ++i) {
            if (rows.stacked) {
                uint8_t* out = planes[i] + rows.at[0];
                // Cleared planes get 0x00 and data planes 0xFF, so the rectangle takes the pen's
                // colour in the planes it covers.
                for (int r = 0; r < GlyphRows; ++r) out[r * RowStride] = values[i];
            } else {
                for (int r = 0; r < GlyphRows; ++r) planes[i][rows.at[r]] = values[i];
            }
        }
        return;
    }
    for (int r = 0; r < heightRows; ++r) {
        // Each row is looked up separately, so the rows may lie anywhere in plane memory.
        const size_t offset = at(y + r, col);
        for (int i = 0; i < count; ++i) std::memset(planes[i] + offset, values[i], width);
    }
}

void Display::drawPicture(int y, int col, const Picture& picture) {
    const int w = picture.widthBytes();
    const int h = picture.heightRows();
    if (w == 0 || h == 0 || !fits(y, col, w, h)) return;
    m_vga.markRows(y, h);
    const size_t width = static_cast<size_t>(w);
    for (int p = 0; p < 4; ++p) {
        // A plane's image is its rows packed without gaps, so row r starts at r * width. All four
        // planes are overwritten, which makes the picture opaque.
        const uint8_t* in = picture.planeImage(p).data();
        for (int r = 0; r < h; ++r) {
            std::memcpy(m_planes[p] + at(y + r, col), in + static_cast<size_t>(r) * width, width);
        }
    }
}

std::optional<Picture> Display::savePicture(int y, int col, int widthBytes, int heightRows,
                                            std::span<uint8_t> out) const {
    // The header stores width and height in one byte each, which limits both to 255.
    if (widthBytes < 0 || widthBytes > 255 || heightRows < 0 || heightRows > 255) return std::nullopt;
    if (!fits(y, col, widthBytes, heightRows)) return std::nullopt;
    const size_t need = pictureBytes(static_cast<unsigned>(widthBytes), static_cast<unsigned>(heightRows));
    // The size is checked before the first write, so a failed save leaves the buffer untouched.
    if (out.size() < need) return std::nullopt;
    out[PictureWidthOffset] = static_cast<uint8_t>(widthBytes);
    out[PictureHeightOffset] = static_cast<uint8_t>(heightRows);
    out[PictureSkipAfterOffset] = 0;
    out[PictureSkipBeforeOffset] = 0;
    const size_t width = static_cast<size_t>(widthBytes);
    uint8_t* dst = out.data() + PictureHeaderBytes;
    // An empty picture has no bytes; its rows, which may lie anywhere,
    // are not looked up.
    const int rows = width == 0 ? 0 : heightRows;
    // All rows of plane 0 come first, then those of plane 1 and so on, the order in which
    // drawPicture reads them. A 46 by 128 area takes 4 * 5888 = 23552 bytes after the header.
    for (int p = 0; p < 4; ++p) {
        for (int r = 0; r < rows; ++r) {
            std::memcpy(dst, std::as_const(m_vga).row(p, y + r) + col, width);
            dst += width;
        }
    }
    // The buffer may be larger than needed; the picture is built from exactly the bytes written.
    return Picture::fromBytes(out.first(need));
}

}  // namespace ui
