#pragma once
// VGA adapter: mode 12h (640 x 480, 16 colours, four bit planes of 64 KB) and
// mode 3 (80 x 25 text, character and attribute, hardware cursor, 8 x 16 font).
//
// Plane memory as programs address it: one byte covers the 8 pixels of one
// column in one row, most significant bit leftmost, offset y * 80 + col in
// each plane. Bytes 38,400..65,535 of each plane are off-screen memory that
// programs may use. Sequencer register 1 bit 5 (screen off) blanks the output.
//
// Each plane is kept as pixel rows of 80 bytes, and a table says where each
// pixel row lies (the same place in every plane), so that a move of whole
// rows (moveRows) rotates table entries and copies only the rows that must
// exist twice afterwards: a scroll of the terminal costs what one text line
// costs, not what the screen costs. Rows that were not moved apart lie 80
// bytes after one another as in a flat plane, which the drawing loops use.
// Writers go through rows; plane(p) is the flat view for programs and tests.
//
// Scan-out looks only at the pixel rows written since the last frame: a
// writer either says which rows it wrote (rowForMarkedWrites() and
// markRows(), the drawing layer's path) or takes plane(p), which counts as
// a write to every row. Marked rows are compared with the last frame, so a
// row written with the bytes it already had shows nothing new.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "pc/PortBus.h"

namespace pc {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;
inline constexpr size_t PlaneBytes = 65536;
inline constexpr size_t VisiblePlaneBytes = 38400;
// Bytes of one plane in one pixel row.
inline constexpr size_t PlaneRowBytes = 80;
// Pixel rows of plane memory: 819 whole rows and the first 16 bytes of one more.
inline constexpr int WholePlaneRows = static_cast<int>(PlaneBytes / PlaneRowBytes);
inline constexpr int PlaneRows = WholePlaneRows + 1;
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 25;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The default 16-colour palette of the VGA (DAC values scaled from 6 to 8 bits).
extern const std::array<Rgb, 16> DefaultPalette;

enum class VideoMode : uint8_t {
    Text80x25 = 0x03,
    Graphics640x480 = 0x12,
};

// A whole frame as colour indexes, one byte per pixel (row-major, 640 x 480).
using IndexedFrame = std::array<uint8_t, ScreenWidth * ScreenHeight>;

// One flag per pixel row of a frame: non-zero where the picture changed.
using FrameRows = std::array<uint8_t, ScreenHeight>;

// One plane of the memory as the flat 64 KB a program addresses (offset
// y * 80 + col), read and written through the table of rows.
template <class Byte>
class PlaneView {
public:
    PlaneView(Byte* memory, const uint32_t* rowOffsets) : m_memory(memory), m_rowOffsets(rowOffsets) {}
    Byte& operator[](size_t offset) const {
        return m_memory[m_rowOffsets[offset / PlaneRowBytes] + offset % PlaneRowBytes];
    }

private:
    Byte* m_memory;
    const uint32_t* m_rowOffsets;
};

// Also a port device for the sequencer (3C4h/3C5h), the graphics controller
// (3CEh/3CFh, stored only) and the input status register (3DAh).
class Vga final : public PortDevice {
public:
    Vga();

    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // BIOS video function 00h: set the mode and clear video memory.
    void setMode(VideoMode mode);
    VideoMode mode() const { return m_mode; }

    // Mode 12h plane memory, p = 0..3, as flat offsets. The writable form
    // marks every row as written, since the caller does not say where it
    // writes.
    PlaneView<uint8_t> plane(int p) {
        markAllRows();
        return {m_planes[static_cast<size_t>(p)].data(), m_rowOffsets.data()};
    }
    PlaneView<const uint8_t> plane(int p) const {
        return {m_planes[static_cast<size_t>(p)].data(), m_rowOffsets.data()};
    }
    // Bytes offset..offset+out.size()-1 of plane p, copied out; the range
    // must lie within PlaneBytes.
    void readPlane(int p, size_t offset, std::span<uint8_t> out) const;
    // All of plane p, or count bytes of it from offset, as a copy.
    std::vector<uint8_t> planeCopy(int p, size_t offset = 0, size_t count = PlaneBytes) const {
        std::vector<uint8_t> bytes(std::min(count, PlaneBytes - offset));
        readPlane(p, offset, bytes);
        return bytes;
    }
    // The same bytes written from `in`, or all set to `value`; the rows
    // touched are marked.
    void writePlane(int p, size_t offset, std::span<const uint8_t> in);
    void fillPlane(int p, size_t offset, size_t count, uint8_t value);

    // The 80 bytes of pixel row y (0..PlaneRows-1; the last holds 16) in plane p. A row's
    // place changes when rows are moved: good until the next moveRows().
    const uint8_t* row(int p, int y) const { return m_planes[static_cast<size_t>(p)].data() + m_rowOffsets[static_cast<size_t>(y)]; }
    // The same for a writer that reports each write with markRows().
    uint8_t* rowForMarkedWrites(int p, int y) {
        return m_planes[static_cast<size_t>(p)].data() + m_rowOffsets[static_cast<size_t>(y)];
    }
    // For drawing loops: plane p's memory, and the table of where each
    // pixel row starts in it (the same in every plane). Both stay where
    // they are; the table's entries change when rows move.
    uint8_t* planeMemoryForMarkedWrites(int p) { return m_planes[static_cast<size_t>(p)].data(); }
    const uint32_t* rowOffsets() const { return m_rowOffsets.data(); }
    // Pixel rows y..y+rows-1 were written (rows off the screen are ignored).
    void markRows(int y, int rows) {
        const int first = y < 0 ? 0 : y;
        const int end = y + rows > ScreenHeight ? ScreenHeight : y + rows;
        if (first < end) {
            std::memset(m_rowWritten.data() + first, 1, static_cast<size_t>(end - first));
            m_anyRowWritten = true;
        }
    }
    // Rows from..from+rows-1 of all planes move to y..y+rows-1, as one block
    // move would move them (the ranges may overlap; source rows outside
    // the destination keep their bytes). The destination rows are marked.
    // Ranges outside the whole rows 0..WholePlaneRows-1 move nothing, so
    // the part row at the end of plane memory stays where it is.
    void moveRows(int y, int from, int rows);

    // Mode 3 text buffer: 80 x 25 cells, low byte character, high byte attribute.
    std::span<uint16_t, TextColumns * TextRows> textCells() { return m_text; }
    std::span<const uint16_t, TextColumns * TextRows> textCells() const { return m_text; }
    void setTextCursor(int row, int col, bool visible);
    int textCursorRow() const { return m_cursorRow; }
    int textCursorCol() const { return m_cursorCol; }
    bool textCursorVisible() const { return m_cursorVisible; }
    // BIOS teletype output (INT 10h function 0Eh) in text mode: the
    // character at the cursor with the cell's attribute kept; CR, LF,
    // backspace and bell act; the screen scrolls up at the bottom. Does
    // nothing in mode 12h.
    void teletype(uint8_t character);

    // Sequencer (ports 3C4h index, 3C5h data).
    void writeSequencer(uint8_t index, uint8_t value);
    uint8_t readSequencer(uint8_t index) const;
    bool screenOff() const { return (m_sequencer[1] & 0x20) != 0; }

    // The 8 x 16 ROM font (code page 437), 256 glyphs x 16 rows; INT 10h
    // AX=1130h BH=6 points here.
    static constexpr int FontGlyphWidth = 8;
    static constexpr int FontGlyphRows = 16;
    static std::span<const uint8_t, 256 * FontGlyphRows> romFont();

    // Renders the current picture as colour indexes. Blank (all 0) while the
    // screen is off; in text mode the cursor is drawn when blinkOn is set.
    void render(IndexedFrame& out, bool blinkOn) const;
    // The same for the rows flagged in `rows` only; the others keep what
    // `out` holds.
    void render(IndexedFrame& out, bool blinkOn, const FrameRows& rows) const;

    // Flags in `rows` the pixel rows where render(blinkOn) would differ from
    // the frame at the last call, and clears the rest; true when any does.
    // In mode 12h only rows marked as written are compared, so a check with
    // nothing written costs nothing; text mode compares its 4 KB of cells.
    bool takeChanged(FrameRows& rows, bool blinkOn = false);

private:
    VideoMode m_mode = VideoMode::Text80x25;
    // Plane memory by pixel row, and where each pixel row starts in it.
    alignas(64) std::array<std::array<uint8_t, PlaneBytes>, 4> m_planes{};
    std::array<uint32_t, static_cast<size_t>(PlaneRows)> m_rowOffsets{};
    std::array<uint16_t, TextColumns * TextRows> m_text{};
    std::array<uint8_t, 8> m_sequencer{};
    std::array<uint8_t, 16> m_graphics{};
    uint8_t m_sequencerIndex = 0;
    uint8_t m_graphicsIndex = 0;
    uint8_t m_statusToggle = 0;
    int m_cursorRow = 0, m_cursorCol = 0;
    bool m_cursorVisible = true;
    void resetRowTable();
    void markAllRows() {
        m_rowWritten.fill(1);
        m_anyRowWritten = true;
    }
    uint32_t stateWord(bool blinkOn) const;
    void takeChangedPlaneRows(FrameRows& rows);
    void takeChangedTextRows(FrameRows& rows, bool cursorChanged);
    void renderPlaneRow(IndexedFrame& out, int y) const;
    void renderTextRow(IndexedFrame& out, int textRow, bool blinkOn) const;

    // Shadow of what was last reported, for change tracking.
    std::array<std::array<uint8_t, VisiblePlaneBytes>, 4> m_shadowPlanes{};
    std::array<uint16_t, TextColumns * TextRows> m_shadowText{};
    uint32_t m_shadowState = 0xFFFFFFFF;
    int m_shadowCursorRow = 0;
    // Pixel rows written since the last takeChanged().
    FrameRows m_rowWritten{};
    bool m_anyRowWritten = true;
};

}  // namespace pc
