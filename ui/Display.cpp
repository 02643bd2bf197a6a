#include "ui/Display.h"

#include <cstring>

namespace ui {

namespace {

constexpr uint8_t AllPlanes = 0x0F;

}  // namespace

Display::Display(pc::Vga& vga)
    : m_vga(vga),
      m_planes{vga.plane(0), vga.plane(1), vga.plane(2), vga.plane(3)},
      m_font(pc::Vga::romFont().data()) {}

void Display::setPen(uint8_t planeMask, uint8_t clearMask) {
    m_pen = Pen{static_cast<uint8_t>(planeMask & AllPlanes), static_cast<uint8_t>(clearMask & AllPlanes)};
    m_zeroPlanes = m_pen.planeMask & m_pen.clearMask;
    m_dataPlanes = m_pen.planeMask & static_cast<uint8_t>(~m_pen.clearMask & AllPlanes);
}

bool Display::fits(int y, int col, int widthBytes, int heightRows) const {
    if (y < 0 || col < 0 || widthBytes < 0 || heightRows < 0) return false;
    if (widthBytes == 0 || heightRows == 0) return true;
    const size_t last = static_cast<size_t>(y + heightRows - 1) * BytesPerRow +
                        static_cast<size_t>(col + widthBytes - 1);
    return last < pc::PlaneBytes;
}

// One byte column of count rows: data rows into the data planes, zero into
// the cleared planes.
void Display::writeColumn(size_t offset, const uint8_t* rows, int count) {
    for (int p = 0; p < 4; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        uint8_t* out = m_planes[p] + offset;
        if (m_dataPlanes & bit) {
            for (int r = 0; r < count; ++r) out[r * BytesPerRow] = rows[r];
        } else if (m_zeroPlanes & bit) {
            for (int r = 0; r < count; ++r) out[r * BytesPerRow] = 0;
        }
    }
}

void Display::drawChar(int y, int col, uint8_t code) {
    if (!fits(y, col, 1, GlyphRows)) return;
    writeColumn(static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col),
                m_font + size_t{code} * GlyphRows, GlyphRows);
}

void Display::drawText(int y, int col, const uint8_t* text, size_t length) {
    if (length == 0 || text == nullptr) return;
    if (length > BytesPerRow * 8 || !fits(y, col, static_cast<int>(length), GlyphRows)) return;
    const size_t base = static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col);
    for (size_t i = 0; i < length; ++i) writeColumn(base + i, m_font + size_t{text[i]} * GlyphRows, GlyphRows);
}

void Display::fillRect(int y, int col, int widthBytes, int heightRows) {
    if (widthBytes <= 0 || heightRows <= 0 || !fits(y, col, widthBytes, heightRows)) return;
    const size_t base = static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col);
    const size_t width = static_cast<size_t>(widthBytes);
    for (int p = 0; p < 4; ++p) {
        const uint8_t bit = static_cast<uint8_t>(1u << p);
        if (!(m_pen.planeMask & bit)) continue;
        const int value = (m_zeroPlanes & bit) ? 0x00 : 0xFF;
        uint8_t* out = m_planes[p] + base;
        for (int r = 0; r < heightRows; ++r) std::memset(out + static_cast<size_t>(r) * BytesPerRow, value, width);
    }
}

void Display::drawPicture(int y, int col, const Picture& picture) {
    const int w = picture.widthBytes();
    const int h = picture.heightRows();
    if (w == 0 || h == 0 || !fits(y, col, w, h)) return;
    const size_t base = static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col);
    const size_t width = static_cast<size_t>(w);
    for (int p = 0; p < 4; ++p) {
        const uint8_t* in = picture.planeImage(p).data();
        uint8_t* out = m_planes[p] + base;
        for (int r = 0; r < h; ++r) {
            std::memcpy(out + static_cast<size_t>(r) * BytesPerRow, in + static_cast<size_t>(r) * width, width);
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
    const size_t base = static_cast<size_t>(y) * BytesPerRow + static_cast<size_t>(col);
    uint8_t* dst = out.data() + PictureHeaderBytes;
    for (int p = 0; p < 4; ++p) {
        const uint8_t* in = m_vga.plane(p) + base;
        for (int r = 0; r < heightRows; ++r) {
            std::memcpy(dst, in + static_cast<size_t>(r) * BytesPerRow, width);
            dst += width;
        }
    }
    return Picture::fromBytes(out.first(need));
}

}  // namespace ui
