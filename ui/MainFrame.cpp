/*
 * Paints the static parts of the main screen: separator lines, header pictures and the menu bar.
 * drawMainFrame hides the pointer for the whole pass and leaves the serial status and the host
 * badge's state to FrameParts. drawMenuBar can also be called alone to repaint just the words and
 * their hint.
 */
#include "ui/MainFrame.h"

#include <array>
#include <string_view>

#include "ui/Boxes.h"
#include "ui/Menus.h"
#include "ui/Pictures.h"

namespace ui {

namespace {

// The order must match MenuBarItems, whose rows, columns and lengths are used by the same index.
constexpr std::array<std::string_view, 5> BarWords = {"Dial", "Terminal", "Back", "Setup", "eXit"};
// Column of each word's hot letter.
constexpr std::array<int, 5> BarHotColumns = {1, 8, 19, 26, 35};
}  // namespace

MainFrame::MainFrame(Display& display, Pointer& pointer, HandsetIndicator& handset,
                     FrameParts& parts)
    : m_display(display), m_pointer(pointer), m_handset(handset), m_parts(parts) {}

void MainFrame::drawMenuBar() {
    m_display.setPen(Cyan, 0);
    for (size_t i = 0; i < BarWords.size(); ++i) {
        const ListItem& item = MenuBarItems[i];
        m_display.drawText(item.row, item.column,
                           reinterpret_cast<const uint8_t*>(BarWords[i].data()), item.length);
    }
    m_display.setPen(LightCyan, 0);
    for (size_t i = 0; i < BarWords.size(); ++i) {
        // Turns a screen column into an index within the word: "eXit" starts at 34 and its hot
        // column is 35, so offset 1 picks the X.
        const int offset = BarHotColumns[i] - MenuBarItems[i].column;
        m_display.drawChar(MenuBarRow, BarHotColumns[i],
                           static_cast<uint8_t>(BarWords[i][static_cast<size_t>(offset)]));
    }
    drawMenuHint(m_display);
}

void MainFrame::drawMainFrame() {
    PointerHidden hidden(m_pointer);
    m_display.setPen(Green, 0);
    m_display.fillRect(UpperSeparatorRow, 0, BytesPerRow, 1);
    m_display.fillRect(LowerSeparatorRow, 0, BytesPerRow, 1);
    m_display.drawPicture(0, 1, picture(PictureId::IdleMascot));
    m_display.drawPicture(0, 6, picture(PictureId::IdleTelephone));
    m_handset.stepHandsetIndicator(m_display);
    m_display.drawPicture(0, 29, picture(PictureId::ProductBanner));
    m_display.drawPicture(33, 42, picture(PictureId::VersionBadge));
    m_parts.drawSerialStatus();
    drawMenuBar();
    if (m_parts.hostBadgeOn()) {
        m_display.drawPicture(3, 56, picture(PictureId::HostBadge));
    }
}

}  // namespace ui
