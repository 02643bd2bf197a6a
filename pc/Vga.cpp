#include "pc/Vga.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pc {

namespace {

// The default DAC values of the 16 EGA/VGA colours (6-bit 0, 21, 42, 63
// scaled to 8 bits as 0, 85, 170, 255).
constexpr std::array<Rgb, 16> makePalette() {
    return {{{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
             {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
             {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
             {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}}};
}

constexpr uint8_t RomFontData[4096] = {
#include "pc/rom/Cp437Font8x16.inc"
};

constexpr uint16_t SequencerIndexPort = 0x3C4;
constexpr uint16_t SequencerDataPort = 0x3C5;
constexpr uint16_t GraphicsIndexPort = 0x3CE;
constexpr uint16_t GraphicsDataPort = 0x3CF;
constexpr uint16_t InputStatusPort = 0x3DA;

constexpr int TextTopPixel = (ScreenHeight - TextRows * 16) / 2;

// A plane byte spread to eight pixels as they lie in memory, leftmost
// (bit 7) first, one bit per pixel in bit 0: four lookups and shifts give
// eight pixels of mode 12h.
constexpr std::array<uint64_t, 256> makePlaneSpread() {
    std::array<uint64_t, 256> spread{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i) {
            const unsigned shift = 8 * (std::endian::native == std::endian::little ? i : 7 - i);
            spread[b] |= static_cast<uint64_t>((b >> (7 - i)) & 1) << shift;
        }
    }
    return spread;
}
constexpr std::array<uint64_t, 256> PlaneSpread = makePlaneSpread();

}  // namespace

const std::array<Rgb, 16> DefaultPalette = makePalette();

Vga::Vga() {
    m_sequencer[2] = 0x0F;
    resetRowTable();
}

void Vga::resetRowTable() {
    for (size_t y = 0; y < m_rowOffsets.size(); ++y) {
        m_rowOffsets[y] = static_cast<uint32_t>(y * PlaneRowBytes);
    }
}

namespace {

// Visits the pieces of plane p's flat range offset..offset+count-1, one per
// pixel row: the row's bytes, and how far into the range they start.
template <class Byte, class Visit>
void forEachPlanePiece(Byte* memory, const uint32_t* rowOffsets, size_t offset, size_t count, Visit visit) {
    size_t done = 0;
    while (done < count) {
        const size_t at = offset + done;
        const size_t column = at % PlaneRowBytes;
        const size_t length = std::min(count - done, PlaneRowBytes - column);
        visit(memory + rowOffsets[at / PlaneRowBytes] + column, done, length);
        done += length;
    }
}


// Rotates [first, last) so that middle comes first, as two block moves with
// the shorter part held aside (std::rotate steps entry by entry).
void rotateEntries(uint32_t* first, uint32_t* middle, uint32_t* last) {
    std::array<uint32_t, PlaneRows> aside;
    if (middle - first <= last - middle) {
        const auto held = std::copy(first, middle, aside.begin());
        const auto end = std::copy(middle, last, first);
        std::copy(aside.begin(), held, end);
    } else {
        const auto held = std::copy(middle, last, aside.begin());
        std::copy_backward(first, middle, last);
        std::copy(aside.begin(), held, first);
    }
}

}  // namespace

void Vga::readPlane(int p, size_t offset, std::span<uint8_t> out) const {
    forEachPlanePiece(m_planes[static_cast<size_t>(p)].data(), m_rowOffsets.data(), offset, out.size(),
                      [&](const uint8_t* bytes, size_t at, size_t length) { std::memcpy(out.data() + at, bytes, length); });
}

void Vga::writePlane(int p, size_t offset, std::span<const uint8_t> in) {
    if (in.empty()) {
        return;
    }
    const auto firstRow = static_cast<int>(offset / PlaneRowBytes);
    markRows(firstRow, static_cast<int>((offset + in.size() - 1) / PlaneRowBytes) - firstRow + 1);
    forEachPlanePiece(m_planes[static_cast<size_t>(p)].data(), m_rowOffsets.data(), offset, in.size(),
                      [&](uint8_t* bytes, size_t at, size_t length) { std::memcpy(bytes, in.data() + at, length); });
}

void Vga::fillPlane(int p, size_t offset, size_t count, uint8_t value) {
    if (count == 0) {
        return;
    }
    const auto firstRow = static_cast<int>(offset / PlaneRowBytes);
    markRows(firstRow, static_cast<int>((offset + count - 1) / PlaneRowBytes) - firstRow + 1);
    forEachPlanePiece(m_planes[static_cast<size_t>(p)].data(), m_rowOffsets.data(), offset, count,
                      [&](uint8_t* bytes, size_t, size_t length) { std::memset(bytes, value, length); });
}

// Moving rows by d places is a rotation of the table over both ranges; the
// d rows of the source that lie outside the destination must still show
// their bytes, so they get the freed rows and a copy. Ranges d or more
// apart do not overlap and are copied row by row.
void Vga::moveRows(int y, int from, int rows) {
    if (rows <= 0 || y < 0 || from < 0 || y + rows > WholePlaneRows || from + rows > WholePlaneRows) {
        return;
    }
    markRows(y, rows);
    const int distance = from > y ? from - y : y - from;
    const auto at = [&](int row) { return m_rowOffsets.data() + row; };
    // Row `to` gets the bytes row `source` shows, in every plane.
    const auto copyRow = [&](int to, int source) {
        for (auto& plane : m_planes) {
            std::memcpy(plane.data() + m_rowOffsets[static_cast<size_t>(to)],
                        plane.data() + m_rowOffsets[static_cast<size_t>(source)], PlaneRowBytes);
        }
    };
    if (distance == 0) {
        return;
    }
    if (distance >= rows) {
        for (int r = 0; r < rows; ++r) {
            copyRow(y + r, from + r);
        }
    } else if (from > y) {
        // Up: rows y+rows..from+rows-1 keep their bytes, now also in the
        // distance rows above them.
        rotateEntries(at(y), at(from), at(from + rows));
        for (int r = y + rows; r < from + rows; ++r) {
            copyRow(r, r - distance);
        }
    } else {
        // Down: rows from..y-1 keep their bytes, now also below them.
        rotateEntries(at(from), at(from + rows), at(y + rows));
        for (int r = from; r < y; ++r) {
            copyRow(r, r + distance);
        }
    }
}

uint8_t Vga::in8(uint16_t port) {
    switch (port) {
        case SequencerIndexPort:
            return m_sequencerIndex;
        case SequencerDataPort:
            return readSequencer(m_sequencerIndex);
        case GraphicsIndexPort:
            return m_graphicsIndex;
        case GraphicsDataPort:
            return m_graphics[m_graphicsIndex & 0x0F];
        case InputStatusPort:
            // Alternate display-enable and retrace so polling loops end.
            m_statusToggle ^= 0x09;
            return m_statusToggle;
        default:
            return 0xFF;
    }
}

void Vga::out8(uint16_t port, uint8_t value) {
    switch (port) {
        case SequencerIndexPort:
            m_sequencerIndex = value & 0x07;
            break;
        case SequencerDataPort:
            writeSequencer(m_sequencerIndex, value);
            break;
        case GraphicsIndexPort:
            m_graphicsIndex = value & 0x0F;
            break;
        case GraphicsDataPort:
            m_graphics[m_graphicsIndex & 0x0F] = value;
            break;
        default:
            break;
    }
}

void Vga::setMode(VideoMode mode) {
    m_mode = mode;
    for (auto& plane : m_planes) {
        plane.fill(0);
    }
    resetRowTable();
    // Blank cells with the BIOS default attribute (light grey on black).
    m_text.fill(0x0720);
    m_cursorRow = m_cursorCol = 0;
    m_cursorVisible = mode == VideoMode::Text80x25;
    m_sequencer[1] &= static_cast<uint8_t>(~0x20);
}

void Vga::setTextCursor(int row, int col, bool visible) {
    m_cursorRow = std::clamp(row, 0, TextRows - 1);
    m_cursorCol = std::clamp(col, 0, TextColumns - 1);
    m_cursorVisible = visible;
}

void Vga::writeSequencer(uint8_t index, uint8_t value) { m_sequencer[index & 0x07] = value; }

uint8_t Vga::readSequencer(uint8_t index) const { return m_sequencer[index & 0x07]; }

std::span<const uint8_t, 4096> Vga::romFont() { return std::span<const uint8_t, 4096>(RomFontData); }

void Vga::teletype(uint8_t character) {
    constexpr uint8_t Bell = 0x07, Backspace = 0x08, LineFeed = 0x0A, CarriageReturn = 0x0D;
    if (m_mode != VideoMode::Text80x25) {
        return;
    }
    int row = m_cursorRow, col = m_cursorCol;
    switch (character) {
        case Bell:
            return;
        case Backspace:
            col = col > 0 ? col - 1 : 0;
            break;
        case CarriageReturn:
            col = 0;
            break;
        case LineFeed:
            ++row;
            break;
        default: {
            uint16_t& cell = m_text[static_cast<size_t>(row * TextColumns + col)];
            cell = static_cast<uint16_t>((cell & 0xFF00) | character);
            if (++col == TextColumns) {
                col = 0;
                ++row;
            }
        }
    }
    if (row == TextRows) {
        std::copy(m_text.begin() + TextColumns, m_text.end(), m_text.begin());
        std::fill(m_text.end() - TextColumns, m_text.end(), static_cast<uint16_t>(0x0720));
        row = TextRows - 1;
    }
    setTextCursor(row, col, m_cursorVisible);
}

void Vga::render(IndexedFrame& out, bool blinkOn) const {
    FrameRows all;
    all.fill(1);
    render(out, blinkOn, all);
}

void Vga::render(IndexedFrame& out, bool blinkOn, const FrameRows& rows) const {
    if (screenOff()) {
        for (int y = 0; y < ScreenHeight; ++y) {
            if (rows[static_cast<size_t>(y)]) {
                std::memset(out.data() + static_cast<size_t>(y) * ScreenWidth, 0, ScreenWidth);
            }
        }
        return;
    }
    if (m_mode == VideoMode::Graphics640x480) {
        // The visible planes cover the whole frame.
        static_assert(VisiblePlaneBytes * 8 == ScreenWidth * ScreenHeight);
        for (int y = 0; y < ScreenHeight; ++y) {
            if (rows[static_cast<size_t>(y)]) {
                renderPlaneRow(out, y);
            }
        }
        return;
    }
    // Text mode: the border above and below the 400 text lines is black; a
    // text row is drawn whole when any of its pixel rows is flagged.
    for (int y = 0; y < ScreenHeight; ++y) {
        const bool inText = y >= TextTopPixel && y < TextTopPixel + TextRows * 16;
        if (!inText && rows[static_cast<size_t>(y)]) {
            std::memset(out.data() + static_cast<size_t>(y) * ScreenWidth, 0, ScreenWidth);
        }
    }
    for (int row = 0; row < TextRows; ++row) {
        const auto first = rows.begin() + TextTopPixel + row * 16;
        if (std::find(first, first + 16, 1) != first + 16) {
            renderTextRow(out, row, blinkOn);
        }
    }
}

void Vga::renderPlaneRow(IndexedFrame& out, int y) const {
    const uint8_t* p0 = row(0, y);
    const uint8_t* p1 = row(1, y);
    const uint8_t* p2 = row(2, y);
    const uint8_t* p3 = row(3, y);
    uint8_t* pixels = out.data() + static_cast<size_t>(y) * ScreenWidth;
    for (size_t col = 0; col < PlaneRowBytes; ++col) {
        const uint64_t eight = PlaneSpread[p0[col]] | (PlaneSpread[p1[col]] << 1) | (PlaneSpread[p2[col]] << 2) |
                               (PlaneSpread[p3[col]] << 3);
        std::memcpy(pixels + col * 8, &eight, sizeof eight);
    }
}

void Vga::renderTextRow(IndexedFrame& out, int row, bool blinkOn) const {
    for (int col = 0; col < TextColumns; ++col) {
        const uint16_t cell = m_text[static_cast<size_t>(row * TextColumns + col)];
        const uint8_t character = static_cast<uint8_t>(cell);
        const uint8_t attribute = static_cast<uint8_t>(cell >> 8);
        const uint8_t fg = attribute & 0x0F;
        const uint8_t bg = (attribute >> 4) & 0x07;
        const bool cursorHere = blinkOn && m_cursorVisible && row == m_cursorRow && col == m_cursorCol;
        for (int line = 0; line < 16; ++line) {
            uint8_t bits = RomFontData[character * 16 + line];
            if (cursorHere && line >= 14) {
                bits = 0xFF;
            }
            uint8_t* pixel = out.data() + static_cast<size_t>((TextTopPixel + row * 16 + line) * ScreenWidth + col * 8);
            for (int bit = 7; bit >= 0; --bit) {
                *pixel++ = ((bits >> bit) & 1) ? fg : bg;
            }
        }
    }
}

// What the picture depends on besides memory: the mode, the screen-off bit
// and, in text mode, the cursor and its blink.
uint32_t Vga::stateWord(bool blinkOn) const {
    uint32_t state = static_cast<uint32_t>(m_mode) | (screenOff() ? 0x100u : 0u);
    if (m_mode == VideoMode::Text80x25 && m_cursorVisible) {
        state |= (static_cast<uint32_t>(m_cursorRow) << 9) | (static_cast<uint32_t>(m_cursorCol) << 14) |
                 (1u << 21) | (blinkOn ? 1u << 22 : 0u);
    }
    return state;
}

bool Vga::takeChanged(FrameRows& rows, bool blinkOn) {
    const uint32_t state = stateWord(blinkOn);
    const uint32_t before = m_shadowState;
    m_shadowState = state;
    // A new mode or the screen going off or on changes every row.
    constexpr uint32_t WholePicture = 0x1FF;
    const bool whole = (state & WholePicture) != (before & WholePicture);
    if (m_mode == VideoMode::Graphics640x480) {
        if (whole) {
            markAllRows();
        }
        takeChangedPlaneRows(rows);
        if (whole) {
            rows.fill(1);
        }
    } else {
        takeChangedTextRows(rows, state != before);
        m_rowWritten.fill(0);
        m_anyRowWritten = false;
        if (whole) {
            rows.fill(1);
        }
    }
    m_shadowCursorRow = m_cursorRow;
    return std::find(rows.begin(), rows.end(), 1) != rows.end();
}

// Only the rows marked as written are compared with the last frame.
void Vga::takeChangedPlaneRows(FrameRows& rows) {
    rows.fill(0);
    if (!m_anyRowWritten) {
        return;
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        if (!m_rowWritten[static_cast<size_t>(y)]) {
            continue;
        }
        const size_t at = static_cast<size_t>(y) * PlaneRowBytes;
        for (int p = 0; p < 4; ++p) {
            uint8_t* shadow = m_shadowPlanes[static_cast<size_t>(p)].data() + at;
            const uint8_t* now = row(p, y);
            if (std::memcmp(shadow, now, PlaneRowBytes) != 0) {
                std::memcpy(shadow, now, PlaneRowBytes);
                rows[static_cast<size_t>(y)] = 1;
            }
        }
    }
    m_rowWritten.fill(0);
    m_anyRowWritten = false;
}

// Text cells are written directly, so all 2,000 are compared (4 KB); a
// moved or blinking cursor changes its old and new rows.
void Vga::takeChangedTextRows(FrameRows& rows, bool cursorChanged) {
    rows.fill(0);
    auto flag = [&](int textRow) {
        std::fill_n(rows.begin() + TextTopPixel + textRow * 16, 16, uint8_t{1});
    };
    for (int row = 0; row < TextRows; ++row) {
        const auto first = static_cast<size_t>(row * TextColumns);
        if (!std::equal(m_text.begin() + first, m_text.begin() + first + TextColumns,
                        m_shadowText.begin() + first)) {
            std::copy_n(m_text.begin() + first, TextColumns, m_shadowText.begin() + first);
            flag(row);
        }
    }
    if (cursorChanged) {
        flag(m_shadowCursorRow);
        flag(m_cursorRow);
    }
}

}  // namespace pc
