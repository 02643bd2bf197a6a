/*
 * Paints the dial window: a frame with fixed labels, and values drawn over the old ones. Text goes
 * through drawOpaque and covers just the cells it is given, so a shorter value needs trailing
 * blanks to hide a longer one; drawField and showAttemptNumber add them.
 */
#include "phonebook/DialWindow.h"

#include <algorithm>
#include <array>
#include <string>

#include "ui/Boxes.h"

namespace phonebook {
namespace {

constexpr ui::FrameRect DialFrame{175, 480, 69, 142};
constexpr int LabelCol = 24;
constexpr int ClearCol = 21;
constexpr int ClearWidth = 40;
constexpr int ClearRows = 74;

}  // namespace

void drawOpaque(ui::Display& display, int y, int col, std::span<const uint8_t> text, uint8_t colour) {
    display.setPen(ui::opaquePen(colour));
    display.drawText(y, col, text);
}

void drawOpaque(ui::Display& display, int y, int col, std::string_view text, uint8_t colour) {
    drawOpaque(display, y, col, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), colour);
}

void drawField(ui::Display& display, int y, int col, std::span<const uint8_t> text, size_t width,
               uint8_t colour) {
    std::array<uint8_t, 80> cells{};
    // A width over 80 is cut to the buffer, and longer text is cut to width.
    width = std::min(width, cells.size());
    std::fill_n(cells.begin(), width, ' ');
    for (size_t i = 0; i < std::min(width, text.size()); ++i) {
        // A zero byte becomes a blank and does not end the text: A, 0, B in width 5 gives "A B  ".
        cells[i] = text[i] == 0 ? ' ' : text[i];
    }
    drawOpaque(display, y, col, std::span<const uint8_t>(cells.data(), width), colour);
}

void drawDialWindow(ui::Display& display) {
    // Clearing comes first, as its fill would wipe the frame and labels.
    clearDialWindow(display);
    ui::drawThinFrame(display, DialFrame, ui::Magenta);
    drawOpaque(display, DialRowY, LabelCol, "Dial", ui::LightGrey);
    drawOpaque(display, AttemptRowY, LabelCol, "Attempt", ui::LightGrey);
    drawOpaque(display, StatusRowY, LabelCol, "Status", ui::LightGrey);
}

void showAttemptNumber(ui::Display& display, uint16_t attempt) {
    // Left-aligned without leading zeros; blanks cover a longer old number.
    std::string text = std::to_string(attempt);
    // A uint16_t has at most 5 digits (65535), so this pads and never cuts.
    text.resize(5, ' ');
    drawOpaque(display, AttemptRowY, DialValueCol, text, ui::LightMagenta);
}

void clearDialWindow(ui::Display& display) {
    display.setPen(ui::ErasePen);
    display.fillRect(DialFrame.top, ClearCol, ClearWidth, ClearRows);
}

}  // namespace phonebook
