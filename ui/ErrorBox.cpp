/*
 * Shows a message in a box and blocks until Enter is read. The pointer is hidden first; a
 * non-fatal box then saves the area, and both kinds clear it and draw frame, pictures and words.
 * After Enter only the non-fatal box is taken down. The words come from a fixed table.
 */
#include "ui/ErrorBox.h"

#include "ui/KeyCodes.h"
#include "ui/Pictures.h"

namespace ui {

namespace {
// Indexed by the ErrorCode value, so the order must follow the enum.
constexpr std::array<std::string_view, 7> Messages = {
    "Bad filename       ", "Disk full          ", "Insufficient memory", "No Carrier         ",
    "Invalid Drive      ", "Invalid Path       ", "Memory Error       ",
};
static_assert(Messages[0].size() == ErrorMessageLength && Messages[6].size() == ErrorMessageLength);

constexpr std::string_view Continue = "Continue";

void drawWord(Display& display, int y, int col, std::string_view text) {
    display.drawText(y, col, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
}  // namespace

std::string_view errorMessage(ErrorCode code) {
    const auto index = static_cast<size_t>(code);
    // A code past the table, such as 7, gets message 0 instead of reading out of bounds.
    return index < Messages.size() ? Messages[index] : Messages[0];
}

ErrorBox::ErrorBox(ToolkitPlatform& platform, Display& display, Pointer& pointer, Boxes& boxes)
    : m_platform(platform), m_display(display), m_pointer(pointer), m_boxes(boxes) {}

void ErrorBox::showErrorBox(ErrorCode code, bool fatal) {
    // The pointer must not be saved with the screen under the box.
    PointerHidden hidden(m_pointer);
    if (!fatal) {
        (void)m_boxes.saveBoxArea();
    }
    m_boxes.clearBoxArea();
    drawBoxFrame(m_display);
    m_display.drawPicture(192, 19, picture(PictureId::TitleError));
    m_display.drawPicture(220, 47, picture(PictureId::MascotError));
    // A clear mask of 0 leaves the other planes unchanged, so the words need black beneath them to
    // show in this colour.
    m_display.setPen(LightRed, 0);
    drawWord(m_display, 243, 19, errorMessage(code));
    m_display.setPen(Green, 0);
    drawWord(m_display, 275, 20, Continue);
    m_display.drawPicture(277, 19, picture(PictureId::ChevronLeft));
    m_display.drawPicture(277, 28, picture(PictureId::ChevronRight));
    while (m_platform.readKey().character != keys::Enter) {
    }
    if (!fatal) {
        // Without a save block the area can only be cleared.
        m_boxes.restoreBoxArea();
    }
}

}  // namespace ui
