/*
 * Small drawing helpers shared by the session windows.
 */
#include "session/SessionParts.h"

namespace session {

void clearRows(ui::Display& display, int first, int last) {
    display.setPen(ui::ErasePen);
    // Both end rows are cleared, hence the + 1: rows 10 to 12 make 3.
    display.fillRect(first, 0, ui::BytesPerRow, last - first + 1);
}

void drawWords(ui::Display& display, int y, int column, std::string_view text, uint8_t colour) {
    display.setPen(colour, 0);
    display.drawText(y, column, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace session
