/*
 * Draws frames straight into the VGA planes and switches a strip at the lower right of the screen
 * between the menu hint and the button panels. All frames come down to setRowPixels, which only
 * turns bits on, so what lies underneath shows through unless it was cleared first. Boxes also
 * keeps the picture under a message box: saveBoxArea copies it into the save block, restoreBoxArea
 * draws it back, and m_saved tells the second whether the first succeeded.
 */
#include "ui/Boxes.h"

#include <algorithm>
#include <string_view>

namespace ui {

namespace {

// Plane 3 is intensity, so adding it to a base colour gives the bright one: Blue 1 becomes 9, Red
// 4 becomes 12.
constexpr uint8_t BrightPlane = 8;
// Columns 58 to 79 and rows 440 to 479 cover both button panel frames as well as the hint, so one
// clearing serves for changing either way.
constexpr int PanelY = 440;
constexpr int PanelCol = 58;
constexpr int PanelWidthBytes = 22;
constexpr int PanelRows = 40;
constexpr int MenuHintY = 440;
constexpr int MenuHintCol = 66;
constexpr std::string_view MenuHint = "Alt-M for Menu";

void drawWord(Display& display, int y, int col, std::string_view text) {
    display.drawText(y, col, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Sets the given planes for pixels x0..x1 of row y; other planes keep their bits.
void setRowPixels(pc::Vga& vga, int y, int x0, int x1, uint8_t planes) {
    vga.markRows(y, 1);
    for (int x = x0; x <= x1; ++x) {
        // The leftmost pixel of a byte is its top bit: x = 469 is byte 58, bit 0x80 >> 5 = 0x04.
        const auto bit = static_cast<uint8_t>(0x80u >> (x % 8));
        for (int p = 0; p < 4; ++p) {
            if ((planes >> p) & 1) vga.rowForMarkedWrites(p, y)[x / 8] |= bit;
        }
    }
}

void setColumnPixels(pc::Vga& vga, int x, int y0, int y1, uint8_t planes) {
    for (int y = y0; y <= y1; ++y) {
        setRowPixels(vga, y, x, x, planes);
    }
}

// The outline of a rectangle inset by `inset` pixels.
void setOutline(pc::Vga& vga, FrameRect r, int inset, uint8_t planes) {
    // The edges are inclusive, so each inset moves every side in by one pixel: PageFrameRect at
    // inset 2 runs from 7 to 632 across and 58 to 423 down.
    const int left = r.left + inset, right = r.right - inset;
    const int top = r.top + inset, bottom = r.bottom - inset;
    setRowPixels(vga, top, left, right, planes);
    setRowPixels(vga, bottom, left, right, planes);
    setColumnPixels(vga, left, top, bottom, planes);
    setColumnPixels(vga, right, top, bottom, planes);
}

}  // namespace

void drawBevelledFrame(Display& display, FrameRect rect, uint8_t baseColour) {
    pc::Vga& vga = display.vga();
    for (int inset = 0; inset < 3; ++inset) {
        setOutline(vga, rect, inset, baseColour);
    }
    // Planes accumulate, so this pass brightens the middle ring without disturbing its base
    // colour.
    setOutline(vga, rect, 1, BrightPlane);
}

void drawThinFrame(Display& display, FrameRect rect, uint8_t colour) {
    setOutline(display.vga(), rect, 0, colour);
}

void drawMenuHint(Display& display) {
    display.setPen(Cyan, 0);
    drawWord(display, MenuHintY, MenuHintCol, MenuHint);
}

void drawPageFrame(Display& display) { drawBevelledFrame(display, PageFrameRect, Blue); }
void drawBoxFrame(Display& display) { drawBevelledFrame(display, BoxFrameRect, Blue); }
void drawStatusPanelFrame(Display& display) {
    drawThinFrame(display, StatusPanelFrameRect, LightGrey);
}
void drawTitleFrame(Display& display) { drawThinFrame(display, TitleFrameRect, Yellow); }

Boxes::Boxes(Display& display, Pointer& pointer, std::span<uint8_t> saveBlock)
    : m_display(display), m_pointer(pointer), m_saveBlock(saveBlock) {}

void Boxes::clearPanelArea() {
    m_display.setPen(ErasePen);
    m_display.fillRect(PanelY, PanelCol, PanelWidthBytes, PanelRows);
}

void Boxes::showOkCancelPanel() {
    // Without a mouse the hint stays on screen; closeButtonPanel makes the same test, so opening
    // and closing stay paired.
    if (!m_pointer.mousePresent()) {
        return;
    }
    // The guard lives until the function returns, so the clearing, the frame and the words are all
    // drawn within its scope.
    PointerHidden hidden(m_pointer);
    clearPanelArea();
    drawBevelledFrame(m_display, ButtonPanelFrameRect, Red);
    m_display.setPen(LightGrey, 0);
    drawWord(m_display, PanelTextY, OkColumn, OkWord);
    drawWord(m_display, PanelTextY, CancelColumn, CancelWord);
}

void Boxes::showCancelPanel() {
    if (!m_pointer.mousePresent()) {
        return;
    }
    PointerHidden hidden(m_pointer);
    clearPanelArea();
    drawBevelledFrame(m_display, CancelPanelFrameRect, Red);
    m_display.setPen(LightGrey, 0);
    drawWord(m_display, PanelTextY, CancelOnlyColumn, CancelWord);
}

void Boxes::closeButtonPanel() {
    if (!m_pointer.mousePresent()) {
        return;
    }
    PointerHidden hidden(m_pointer);
    clearPanelArea();
    drawMenuHint(m_display);
}

bool Boxes::saveBoxArea() {
    // A block smaller than the picture needs, including an empty one, gives no value, and m_saved
    // becomes false.
    m_saved = m_display
                  .savePicture(BoxSaveY, BoxSaveCol, BoxSaveWidthBytes, BoxSaveRows, m_saveBlock)
                  .has_value();
    return m_saved;
}

void Boxes::clearBoxArea() {
    m_display.setPen(ErasePen);
    m_display.fillRect(BoxSaveY, BoxSaveCol, BoxSaveWidthBytes, BoxSaveRows);
}

void Boxes::restoreBoxArea() {
    // Clearing comes before the test so that the box disappears even when nothing was saved.
    clearBoxArea();
    if (!m_saved) {
        return;
    }
    if (const auto saved = Picture::fromBytes(m_saveBlock)) {
        m_display.drawPicture(BoxSaveY, BoxSaveCol, *saved);
    }
    // The saved picture is used once; a second restore without a new save only clears the area.
    m_saved = false;
}

}  // namespace ui
