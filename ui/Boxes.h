#pragma once
// Ready-made pieces of pages and boxes: the bevelled and thin frames, the
// OK/CANCEL button panel that stands in for the menu hint while a dialog is
// open, and the saved screen area under message boxes.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/Display.h"
#include "ui/Hotspot.h"
#include "ui/Pointer.h"

namespace ui {

// Outer rectangles in pixels, inclusive.
struct FrameRect {
    int left, right, top, bottom;
};

inline constexpr FrameRect PageFrameRect{5, 634, 56, 425};
inline constexpr FrameRect BoxFrameRect{141, 498, 178, 301};
inline constexpr FrameRect ButtonPanelFrameRect{469, 634, 440, 477};
inline constexpr FrameRect CancelPanelFrameRect{533, 634, 440, 477};
inline constexpr FrameRect StatusPanelFrameRect{343, 616, 150, 349};
inline constexpr FrameRect TitleFrameRect{159, 472, 140, 339};

// Bevelled: three pixels of the base colour, the middle one bright. Thin:
// one pixel. Both set their planes over what is there (callers clear first).
void drawBevelledFrame(Display& display, FrameRect rect, uint8_t baseColour);
void drawThinFrame(Display& display, FrameRect rect, uint8_t colour);

// "Alt-M for Menu" at the right of the menu bar, in cyan.
void drawMenuHint(Display& display);

void drawPageFrame(Display& display);
void drawBoxFrame(Display& display);
void drawStatusPanelFrame(Display& display);
void drawTitleFrame(Display& display);

// The panels' words and where they are drawn; their hotspots cover them.
inline constexpr uint16_t PanelTextY = 452;
inline constexpr std::string_view OkWord = "OK";
inline constexpr std::string_view CancelWord = "CANCEL";
inline constexpr uint16_t OkColumn = 63;
inline constexpr uint16_t CancelColumn = 69;
// The CANCEL-only panel draws its word further right, at this column.
inline constexpr uint16_t CancelOnlyColumn = 70;

// Hotspots of the panel's words, for each dialog's own table.
inline constexpr Hotspot okHotspot(StepId step) {
    return hotspotOver({PanelTextY, OkColumn, static_cast<uint16_t>(OkWord.size())}, step);
}
inline constexpr Hotspot cancelHotspot(StepId step) {
    return hotspotOver({PanelTextY, CancelColumn, static_cast<uint16_t>(CancelWord.size())}, step);
}
inline constexpr Hotspot cancelOnlyHotspot(StepId step) {
    return hotspotOver({PanelTextY, CancelOnlyColumn, static_cast<uint16_t>(CancelWord.size())},
                       step);
}

// Box save area: rows 176-303, columns 17-62, all planes, in the picture
// format (header 46, 128, 0, 0).
inline constexpr int BoxSaveY = 176;
inline constexpr int BoxSaveCol = 17;
inline constexpr int BoxSaveWidthBytes = 46;
inline constexpr int BoxSaveRows = 128;
inline constexpr size_t BoxSaveBytes = pictureBytes(BoxSaveWidthBytes, BoxSaveRows);
// What the program allocates for it at start-up.
inline constexpr size_t BoxSaveBlockBytes = 24064;

class Boxes {
public:
    // saveBlock is the box save block the program allocated (at least
    // BoxSaveBytes); an empty span means there is none.
    Boxes(Display& display, Pointer& pointer, std::span<uint8_t> saveBlock);

    // Only with a mouse: the panels replace the menu hint, and closing them
    // brings the hint back.
    void showOkCancelPanel();
    void showCancelPanel();
    void closeButtonPanel();

    // False when there is no save block to hold the area.
    [[nodiscard]] bool saveBoxArea();
    void restoreBoxArea();
    void clearBoxArea();

    void setSaveBlock(std::span<uint8_t> saveBlock) { m_saveBlock = saveBlock; m_saved = false; }

private:
    void clearPanelArea();

    Display& m_display;
    Pointer& m_pointer;
    std::span<uint8_t> m_saveBlock;
    bool m_saved = false;
};

}  // namespace ui
