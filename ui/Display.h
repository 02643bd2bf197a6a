#pragma once
// The display model: 640 x 480 in 16 colours as four bit planes of pc::Vga,
// written a byte (8 pixels of one column) at a time through a pen.
//
// Pen rule, for data byte D at (y, col), offset y * 80 + col in each plane:
//   plane p in planeMask and in clearMask     -> 0
//   plane p in planeMask, not in clearMask    -> D
//   plane p not in planeMask                  -> unchanged
// So pen (c, 0) draws colour c over black, and (15, m) draws colour 15 - m on
// an opaque black background. Pictures ignore the pen and replace all four
// planes of their rectangle.
//
// Positions are (y pixel row 0..479, col 0..79). Nothing is clipped to the
// screen; a rectangle that would run past column 79 or leave the 64 KB plane
// memory is not drawn.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/Vga.h"
#include "ui/CellGeometry.h"
#include "ui/Colours.h"
#include "ui/Font.h"
#include "ui/Picture.h"
#include "ui/detail/CellRun.h"

namespace ui {

// One cell of a run for drawCells: character code and its two colours.
struct CellInk {
    uint8_t code = 0x20;
    uint8_t foreground = 7;
    uint8_t background = 0;
};

struct Pen {
    uint8_t planeMask = 15;
    uint8_t clearMask = 0;
    bool operator==(const Pen&) const = default;
};

// The pens by what they draw (the pen rule above).
// Colour on an opaque black background: the cells show nothing else.
[[nodiscard]] constexpr Pen opaquePen(uint8_t colour) {
    return {White, static_cast<uint8_t>(White & ~colour)};
}
// Black everywhere: fills erase.
inline constexpr Pen ErasePen{White, White};
// Clears every plane outside colour and leaves colour's own planes as they
// are: a fill turns each pixel into its colour's share of colour.
[[nodiscard]] constexpr Pen keepOnlyPen(uint8_t colour) {
    const auto others = static_cast<uint8_t>(White & ~colour);
    return {others, others};
}

class Display {
public:
    explicit Display(pc::Vga& vga);

    // Selects the pen for the next text, glyph and fill operations; only the
    // low four bits of each mask count.
    void setPen(uint8_t planeMask, uint8_t clearMask);
    void setPen(Pen pen) { setPen(pen.planeMask, pen.clearMask); }
    Pen pen() const { return m_pen; }

    // The glyph table in use: the VGA ROM font until setFont is called.
    void setFont(FontTable font) { m_font = font.data(); }
    FontTable font() const { return FontTable(m_font, FontBytes); }

    // Draws length bytes of text as glyphs, one column each, from (y, col);
    // glyph row r goes to pixel row y + r.
    void drawText(int y, int col, const uint8_t* text, size_t length);
    void drawText(int y, int col, std::span<const uint8_t> text) {
        drawText(y, col, text.data(), text.size());
    }
    // Draws one glyph.
    void drawChar(int y, int col, uint8_t code);

    // A terminal cell in one pass, pen not used: the glyph's set pixels take
    // colour foreground, its clear pixels colour background (both 0..15),
    // whatever the cell showed before. Equal to filling the cell with the
    // background and then setting the glyph pixels to the foreground.
    void drawCell(int y, int col, uint8_t code, uint8_t foreground, uint8_t background);

    // count cells side by side from (y, col), each as drawCell would draw
    // it; a whole row costs far fewer memory writes than cell by cell.
    void drawCells(int y, int col, const CellInk* cells, size_t count);

    // The same for cells packed as the terminal keeps them, two bytes each:
    // the code, then an attribute with the background in the high nibble
    // and the foreground's pen clear mask (15 - foreground) in the low one.
    // At most 80 cells, all on the screen; anything else draws nothing.
    void drawAttributeCells(int y, int col, const uint8_t* codeAttributePairs, size_t count);

    // Whole-width pixel rows y..y+rows-1 in one colour (0..15), pen not
    // used: one fill per plane.
    void fillRows(int y, int rows, uint8_t colour);
    // Whole-width pixel rows from..from+rows-1 move to y..y+rows-1 in every
    // plane, one block move each; the two ranges may overlap.
    void moveRows(int y, int from, int rows);

    // The four plane bytes of the byte column at (y, col), and putting them
    // back: what lies under a mark drawn for a moment. Off the screen the
    // bytes read as zero and are not written.
    [[nodiscard]] std::array<uint8_t, 4> planeBytes(int y, int col) const;
    void setPlaneBytes(int y, int col, const std::array<uint8_t, 4>& bytes);

    // Writes data byte 0xFF through the pen into widthBytes x heightRows.
    void fillRect(int y, int col, int widthBytes, int heightRows);

    // Copies each plane image of the picture into its plane, top-left at
    // (y, col); the pen does not apply.
    void drawPicture(int y, int col, const Picture& picture);

    // Saves a screen region in the picture format (skip counts 0) into out,
    // which must hold pictureBytes(widthBytes, heightRows); returns the
    // picture over out, or nothing when out is too small or the region
    // leaves plane memory.
    [[nodiscard]] std::optional<Picture> savePicture(int y, int col, int widthBytes, int heightRows,
                                                     std::span<uint8_t> out) const;

    pc::Vga& vga() { return m_vga; }

private:
    bool fits(int y, int col, int widthBytes, int heightRows) const;
    // Where the sixteen rows from y start, from byte column col on.
    detail::RunRows runRows(int y, int col) const;
    // Whether rows y..y+15 lie one after another in the planes.
    bool stacked(int y) const;
    // A glyph through the pen at offset, its rows one after another; or at
    // (y, col) through the table of rows.
    void writeGlyphStacked(size_t offset, const uint8_t* glyph);
    void writeGlyph(int y, size_t col, const uint8_t* glyph);
    // Byte column col of pixel row y, as an offset into every plane.
    size_t at(int y, int col) const { return m_rowOffsets[static_cast<size_t>(y)] + static_cast<size_t>(col); }
    // Calls fill(offset, rows) for each run of rows y..y+rows-1 that lie
    // one after another in the planes.
    template <class Fill>
    void forEachStackedRun(int y, int rows, Fill fill) const;

    pc::Vga& m_vga;
    uint8_t* m_planes[4];
    // The VGA's table of where each pixel row lies (its entries change
    // when rows move).
    const uint32_t* m_rowOffsets;
    const uint8_t* m_font;
    Pen m_pen;
    // The pen resolved into plane lists: planes that take the data byte,
    // planes that take zero, and every written plane with its fill byte.
    uint8_t* m_dataPlaneList[4] = {};
    uint8_t* m_zeroPlaneList[4] = {};
    uint8_t* m_fillPlaneList[4] = {};
    uint8_t m_fillValue[4] = {};
    int m_dataCount = 0;
    int m_zeroCount = 0;
    int m_fillCount = 0;
    // Codes and colours of the attribute run being drawn; kept to spare its set-up.
    detail::CellRun m_run;
};

}  // namespace ui
