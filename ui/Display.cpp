#include "ui/Display.h"

#include <cstring>
#include <utility>

namespace ui {

namespace {

constexpr uint8_t AllPlanes = 0x0F;
constexpr size_t PlaneStride = pc::PlaneRowBytes;

}  // namespace

Display::Display(pc::Vga& vga)
    : m_vga(vga),
      m_rows(vga.rowsForMarkedWrites()),
      m_font(pc::Vga::romFont().data()) {
    setPen(White, 0);
}

void Display::setPen(uint8_t planeMask, uint8_t clearMask) {
    m_pen = Pen{static_cast<uint8_t>(planeMask & AllPlanes), static_cast<uint8_t>(clearMask & AllPlanes)};
    const uint8_t zeroPlanes = m_pen.planeMask & m_pen.clearMask;
    const uint8_t dataPlanes = m_pen.planeMask & static_cast<uint8_t>(~m_pen.clearMask & AllPlanes);
    m_dataCount = m_zeroCount = m_fillCount = 0;
    for (int p = 0; p < 4; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        const size_t plane = static_cast<size_t>(p) * PlaneStride;
        if (dataPlanes & bit) {
            m_dataPlaneList[m_dataCount++] = plane;
            m_fillPlaneList[m_fillCount] = plane;
            m_fillValue[m_fillCount++] = 0xFF;
        } else if (zeroPlanes & bit) {
            m_zeroPlaneList[m_zeroCount++] = plane;
            m_fillPlaneList[m_fillCount] = plane;
            m_fillValue[m_fillCount++] = 0x00;
        }
    }
}

bool Display::fits(int y, int col, int widthBytes, int heightRows) const {
    if (y < 0 || col < 0 || widthBytes < 0 || heightRows < 0) return false;
    if (widthBytes == 0 || heightRows == 0) return true;
    // Plane memory is kept by pixel row, so a rectangle stays within its rows.
    if (col + widthBytes > BytesPerRow) return false;
    const size_t last = static_cast<size_t>(y + heightRows - 1) * BytesPerRow +
                        static_cast<size_t>(col + widthBytes - 1);
    return last < pc::PlaneBytes;
}

// The glyph rows go to the data planes, zero to the cleared planes. Rows
// and plane offsets are copied to locals first: byte stores may alias
// anything, which would otherwise force reloads after every store.
void Display::writeGlyph(int y, int col, const uint8_t* rows) {
    uint8_t glyphRows[GlyphRows];
    std::memcpy(glyphRows, rows, GlyphRows);
    const int dataCount = m_dataCount;
    const int zeroCount = m_zeroCount;
    size_t data[4];
    size_t zero[4];
    std::memcpy(data, m_dataPlaneList, sizeof data);
    std::memcpy(zero, m_zeroPlaneList, sizeof zero);
    for (int r = 0; r < GlyphRows; ++r) {
        uint8_t* out = at(y + r, col);
        for (int i = 0; i < dataCount; ++i) out[data[i]] = glyphRows[r];
        for (int i = 0; i < zeroCount; ++i) out[zero[i]] = 0;
    }
}

void Display::drawChar(int y, int col, uint8_t code) {
    if (!fits(y, col, 1, GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    writeGlyph(y, col, m_font + size_t{code} * GlyphRows);
}

void Display::drawCell(int y, int col, uint8_t code, uint8_t foreground, uint8_t background) {
    if (!fits(y, col, 1, GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    uint8_t rows[GlyphRows];
    std::memcpy(rows, m_font + size_t{code} * GlyphRows, GlyphRows);
    // Per plane the byte is the glyph, its inverse, all ones or all zero:
    // bg ^ (glyph & (fg ^ bg)).
    uint8_t fgBytes[4];
    uint8_t bgBytes[4];
    for (int p = 0; p < 4; ++p) {
        fgBytes[p] = (foreground >> p) & 1 ? 0xFF : 0x00;
        bgBytes[p] = (background >> p) & 1 ? 0xFF : 0x00;
    }
    for (int r = 0; r < GlyphRows; ++r) {
        uint8_t* out = at(y + r, col);
        for (int p = 0; p < 4; ++p) {
            out[static_cast<size_t>(p) * PlaneStride] =
                static_cast<uint8_t>(bgBytes[p] ^ (rows[r] & (fgBytes[p] ^ bgBytes[p])));
        }
    }
}

void Display::drawText(int y, int col, const uint8_t* text, size_t length) {
    if (length == 0 || text == nullptr) return;
    if (length > BytesPerRow * 8 || !fits(y, col, static_cast<int>(length), GlyphRows)) return;
    m_vga.markRows(y, GlyphRows);
    for (size_t i = 0; i < length; ++i) writeGlyph(y, col + static_cast<int>(i), m_font + size_t{text[i]} * GlyphRows);
}

void Display::fillRows(int y, int rows, uint8_t colour) {
    if (rows <= 0 || !fits(y, 0, BytesPerRow, rows))
        return;
    m_vga.markRows(y, rows);
    // The whole pixel row of all four planes, built once.
    uint8_t row[pc::PixelRowBytes];
    for (int p = 0; p < 4; ++p) {
        std::memset(row + static_cast<size_t>(p) * PlaneStride, ((colour >> p) & 1) ? 0xFF : 0x00, PlaneStride);
    }
    for (int r = 0; r < rows; ++r) std::memcpy(at(y + r, 0), row, sizeof row);
}

void Display::moveRows(int y, int from, int rows) {
    if (rows <= 0 || !fits(y, 0, BytesPerRow, rows) || !fits(from, 0, BytesPerRow, rows))
        return;
    m_vga.moveRows(y, from, rows);
}

std::array<uint8_t, 4> Display::planeBytes(int y, int col) const {
    std::array<uint8_t, 4> bytes{};
    if (!fits(y, col, 1, 1))
        return bytes;
    const uint8_t* in = at(y, col);
    for (size_t p = 0; p < 4; ++p) bytes[p] = in[p * PlaneStride];
    return bytes;
}

void Display::setPlaneBytes(int y, int col, const std::array<uint8_t, 4>& bytes) {
    if (!fits(y, col, 1, 1))
        return;
    m_vga.markRows(y, 1);
    uint8_t* out = at(y, col);
    for (size_t p = 0; p < 4; ++p) out[p * PlaneStride] = bytes[p];
}

void Display::fillRect(int y, int col, int widthBytes, int heightRows) {
    if (widthBytes <= 0 || heightRows <= 0 || !fits(y, col, widthBytes, heightRows)) return;
    m_vga.markRows(y, heightRows);
    const size_t width = static_cast<size_t>(widthBytes);
    size_t planes[4];
    uint8_t values[4];
    std::memcpy(planes, m_fillPlaneList, sizeof planes);
    std::memcpy(values, m_fillValue, sizeof values);
    const int count = m_fillCount;
    for (int r = 0; r < heightRows; ++r) {
        uint8_t* out = at(y + r, col);
        if (width == 1) {
            // A terminal cell's background: one byte per plane.
            for (int i = 0; i < count; ++i) out[planes[i]] = values[i];
        } else {
            for (int i = 0; i < count; ++i) std::memset(out + planes[i], values[i], width);
        }
    }
}

void Display::drawPicture(int y, int col, const Picture& picture) {
    const int w = picture.widthBytes();
    const int h = picture.heightRows();
    if (w == 0 || h == 0 || !fits(y, col, w, h)) return;
    m_vga.markRows(y, h);
    const size_t width = static_cast<size_t>(w);
    for (int p = 0; p < 4; ++p) {
        const uint8_t* in = picture.planeImage(p).data();
        const size_t plane = static_cast<size_t>(p) * PlaneStride;
        for (int r = 0; r < h; ++r) {
            std::memcpy(at(y + r, col) + plane, in + static_cast<size_t>(r) * width, width);
        }
    }
}

std::optional<Picture> Display::savePicture(int y, int col, int widthBytes, int heightRows,
                                            std::span<uint8_t> out) const {
    if (widthBytes < 0 || widthBytes > 255 || heightRows < 0 || heightRows > 255) return std::nullopt;
    if (!fits(y, col, widthBytes, heightRows)) return std::nullopt;
    const size_t need = pictureBytes(static_cast<unsigned>(widthBytes), static_cast<unsigned>(heightRows));
    if (out.size() < need) return std::nullopt;
    out[PictureWidthOffset] = static_cast<uint8_t>(widthBytes);
    out[PictureHeightOffset] = static_cast<uint8_t>(heightRows);
    out[PictureSkipAfterOffset] = 0;
    out[PictureSkipBeforeOffset] = 0;
    const size_t width = static_cast<size_t>(widthBytes);
    uint8_t* dst = out.data() + PictureHeaderBytes;
    for (int p = 0; p < 4; ++p) {
        const size_t plane = static_cast<size_t>(p) * PlaneStride + static_cast<size_t>(col);
        for (int r = 0; r < heightRows; ++r) {
            std::memcpy(dst, std::as_const(m_vga).row(y + r) + plane, width);
            dst += width;
        }
    }
    return Picture::fromBytes(out.first(need));
}

}  // namespace ui
