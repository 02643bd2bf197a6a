#pragma once
// VGA adapter: mode 12h (640 x 480, 16 colours, four bit planes of 64 KB) and
// mode 3 (80 x 25 text, character and attribute, hardware cursor, 8 x 16 font).
//
// Programs write plane memory directly through plane(p); one byte covers the
// 8 pixels of one column in one row, most significant bit leftmost, offset
// y * 80 + col. Bytes 38,400..65,535 of each plane are off-screen memory that
// programs may use. Sequencer register 1 bit 5 (screen off) blanks the output.
//
// Scan-out looks only at the pixel rows written since the last frame: a
// writer either says which rows it wrote (planeForMarkedWrites() and
// markRows(), the drawing layer's path) or takes plane(p), which counts as
// a write to every row. Marked rows are compared with the last frame, so a
// row written with the bytes it already had shows nothing new.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pc/PortBus.h"

namespace pc {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;
inline constexpr size_t PlaneBytes = 65536;
inline constexpr size_t VisiblePlaneBytes = 38400;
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

    // Mode 12h plane memory, p = 0..3. The writable form marks every row
    // as written, since the caller does not say where it writes.
    uint8_t* plane(int p) {
        markAllRows();
        return m_planes[static_cast<size_t>(p)].data();
    }
    const uint8_t* plane(int p) const { return m_planes[static_cast<size_t>(p)].data(); }
    // Plane memory for a writer that reports each write with markRows().
    uint8_t* planeForMarkedWrites(int p) { return m_planes[static_cast<size_t>(p)].data(); }
    // Pixel rows y..y+rows-1 were written (rows off the screen are ignored).
    void markRows(int y, int rows) {
        const int first = y < 0 ? 0 : y;
        const int end = y + rows > ScreenHeight ? ScreenHeight : y + rows;
        if (first < end) {
            std::memset(m_rowWritten.data() + first, 1, static_cast<size_t>(end - first));
            m_anyRowWritten = true;
        }
    }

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
    std::array<std::array<uint8_t, PlaneBytes>, 4> m_planes{};
    std::array<uint16_t, TextColumns * TextRows> m_text{};
    std::array<uint8_t, 8> m_sequencer{};
    std::array<uint8_t, 16> m_graphics{};
    uint8_t m_sequencerIndex = 0;
    uint8_t m_graphicsIndex = 0;
    uint8_t m_statusToggle = 0;
    int m_cursorRow = 0, m_cursorCol = 0;
    bool m_cursorVisible = true;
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
