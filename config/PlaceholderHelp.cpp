/*
 * Draws and erases a box that lists four placeholders. The frame is two filled lines plus two
 * narrow pictures built once at start-up, and the legend is drawn inside it. Showing does not save
 * what lay beneath, so hiding simply erases the whole rectangle. Both functions keep the pointer
 * hidden while they draw.
 */
#include "config/PlaceholderHelp.h"

#include <array>
#include <string_view>

#include "config/SetupColours.h"

namespace config {
namespace {

constexpr int Top = 80;
constexpr int Bottom = 180;
constexpr int LegendColumn = 55;
constexpr std::array<std::string_view, 4> Legend = {"*P   Port number", "*B   Baudrate", "*D   Directory",
                                                    "*F   Filename"};
constexpr std::array<int, 4> LegendRows = {101, 117, 133, 149};

constexpr int EdgeRows = Bottom - Top + 1;  // 101

// A one-byte-wide cyan (planes 0 and 1) vertical line: bit `mask` of each row.
std::array<uint8_t, ui::pictureBytes(1, EdgeRows)> edgePicture(uint8_t mask) {
    std::array<uint8_t, ui::pictureBytes(1, EdgeRows)> bytes{};
    bytes[ui::PictureWidthOffset] = 1;
    bytes[ui::PictureHeightOffset] = EdgeRows;
    // The planes lie one after the other, 101 bytes each, so plane 1 starts 101 bytes after plane
    // 0. Bytes not set here stay zero.
    for (int plane = 0; plane < 2; ++plane) {
        for (int row = 0; row < EdgeRows; ++row) {
            bytes[ui::PictureHeaderBytes + static_cast<size_t>(plane * EdgeRows + row)] = mask;
        }
    }
    return bytes;
}

// Bit 0 is the rightmost pixel of a byte and bit 7 the leftmost, so the two lines stand directly
// against columns 52 and 75, where the horizontal lines end.
const auto RightEdgeOf51 = edgePicture(0x01);
const auto LeftEdgeOf76 = edgePicture(0x80);

}  // namespace

void showPlaceholderHelp(ui::Display& display, ui::Pointer& pointer) {
    ui::PointerHidden hidden(pointer);
    display.setPen(LabelColour, 0);
    // Top and bottom lines over columns 52-75.
    display.fillRect(Top, 52, 24, 1);
    display.fillRect(Bottom, 52, 24, 1);
    // The right edge of column 51 and the left edge of column 76.
    display.drawPicture(Top, 51, *ui::Picture::fromBytes(RightEdgeOf51));
    display.drawPicture(Top, 76, *ui::Picture::fromBytes(LeftEdgeOf76));
    for (size_t i = 0; i < Legend.size(); ++i) {
        drawTextIn(display, ui::Magenta, LegendRows[i], LegendColumn, Legend[i]);
        // Draws the first two characters again in the lighter colour, so "*P" stands out from its
        // description.
        drawTextIn(display, ui::LightMagenta, LegendRows[i], LegendColumn, Legend[i].substr(0, 2));
    }
}

void hidePlaceholderHelp(ui::Display& display, ui::Pointer& pointer) {
    ui::PointerHidden hidden(pointer);
    display.setPen(ui::ErasePen);
    // The width is 27 columns, so it takes in both edge columns, 51 and 76, as well as the text.
    display.fillRect(Top, 51, 77 - 51 + 1, Bottom - Top + 1);
}

}  // namespace config
