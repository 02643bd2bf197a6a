/*
 * Sets the pen and draws in one call, so callers need not care which pen was left set. The pen
 * stays changed afterwards.
 */
#include "config/SetupColours.h"

#include "ui/Pictures.h"

namespace config {

void drawTextIn(ui::Display& display, uint8_t colour, int row, int column, std::string_view text) {
    drawTextIn(display, colour, row, column,
               std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void drawTextIn(ui::Display& display, uint8_t colour, int row, int column, std::span<const uint8_t> text) {
    display.setPen(ui::opaquePen(colour));
    display.drawText(row, column, text);
}

// The caps lie just outside the text: a field of 4 at column 15 has them at columns 14 and 19, two
// rows lower.
void drawFieldCaps(ui::Display& display, int row, int column, int length) {
    display.drawPicture(row + 2, column - 1, ui::picture(ui::PictureId::FieldCapLeft));
    display.drawPicture(row + 2, column + length, ui::picture(ui::PictureId::FieldCapRight));
}

void clearWorkArea(ui::Display& display) {
    display.setPen(ui::ErasePen);
    display.fillRect(WorkAreaTop, 0, ui::BytesPerRow, WorkAreaRows);
}

}  // namespace config
