#include "ui/Menus.h"

#include <string_view>

#include "ui/MainFrame.h"

namespace ui {

namespace {
constexpr uint8_t Magenta = 5;
constexpr uint8_t LightMagenta = 13;
constexpr int CellRows = 16;
constexpr StepId ChooseStep = static_cast<StepId>(MenuStep::Choose);
constexpr StepId ActStep = static_cast<StepId>(MenuStep::Act);

constexpr std::array<const char*, 3> ExitWords = {"Exit", "Cancel", "Jump-OS"};
constexpr std::array<const char*, 5> SetupWords = {"Communication", "Strings", "F-Keys",
                                                   "General", "Protocol"};
constexpr int ExitHotWord = 2;   // only the J of "Jump-OS" is highlighted
constexpr int SetupHotWord = 0;  // only the C of "Communication"
}  // namespace

Menus::Menus(Display& display, Pointer& pointer, Chooser& chooser, MenuActions& actions)
    : m_display(display), m_pointer(pointer), m_chooser(chooser), m_actions(actions) {}

bool Menus::pressOnMenuBar() {
    m_pointer.makeTableCurrent(MenuBarHotspots);
    return m_pointer.pressHit();
}

uint16_t Menus::chooseInMenu(SelectionList& list, HotspotTable table) {
    m_pointer.setHotspotTable(table);
    m_pointer.setHitList(list.items);
    uint16_t chosen = 0;
    const std::array<DialogStep, 2> steps = {{
        {ChooseStep,
         [&](const Arrival&) {
             return m_chooser.runChooser(list, Orientation::Horizontal).outcome ==
                            ChooserOutcome::Chosen
                        ? StepOutcome::Accepted
                        : StepOutcome::Cancelled;
         },
         {ActStep, LeaveStep}},
        {ActStep,
         [&](const Arrival& arrival) {
             // A click names its word; the chooser has selected it already.
             chosen = arrival && arrival->tag >= 1 && arrival->tag <= list.count()
                          ? arrival->tag
                          : list.selected;
             return StepOutcome::Accepted;
         },
         {FinishStep, FinishStep}},
    }};
    Dialog dialog(m_pointer, steps);
    return dialog.run(ChooseStep) == DialogEnd::Finished ? chosen : 0;
}

void Menus::openMainMenu() {
    SelectionList list{1, MenuBarItems, MenuBarHotKeys};
    m_pointer.setCancelPending(false);
    m_pointer.hidePointer();
    const uint16_t chosen = chooseInMenu(list, MenuBarHotspots);
    m_pointer.confinePointerToBar();
    switch (static_cast<BarItem>(chosen)) {
        case BarItem::Dial:
            m_chooser.unmarkItem(list, chosen);
            m_actions.openPhoneBook();
            break;
        case BarItem::Terminal:
            m_chooser.unmarkItem(list, chosen);
            m_actions.openTerminalMenu();
            break;
        case BarItem::Back:
            m_chooser.unmarkItem(list, chosen);
            m_actions.openScrollBack();
            break;
        case BarItem::Setup:
            openSetupMenu();
            break;
        case BarItem::Exit:
            openExitMenu();
            break;
        default:
            break;  // cancelled
    }
    m_pointer.setCancelPending(false);
    m_pointer.showPointer();
}

void Menus::drawSecondLine(std::span<const ListItem> items, std::span<const char* const> words,
                           int hotIndex) {
    PointerHidden hidden(m_pointer);
    m_display.setPen(Magenta, 0);
    for (size_t i = 0; i < items.size(); ++i) {
        m_display.drawText(items[i].row, items[i].column,
                           reinterpret_cast<const uint8_t*>(words[i]), items[i].length);
    }
    const ListItem& hot = items[static_cast<size_t>(hotIndex)];
    m_display.setPen(LightMagenta, 0);
    m_display.drawChar(hot.row, hot.column, static_cast<uint8_t>(words[static_cast<size_t>(hotIndex)][0]));
}

void Menus::clearSecondLine() {
    PointerHidden hidden(m_pointer);
    m_display.setPen(15, 15);
    m_display.fillRect(SecondLineRow, 0, BytesPerRow, CellRows);
}

void Menus::clearBarChevrons(BarItem item) {
    const SelectionList bar{1, MenuBarItems, {}};
    m_chooser.unmarkItem(bar, static_cast<uint16_t>(item));
}

void Menus::openExitMenu() {
    const SelectionList bar{1, MenuBarItems, {}};
    m_chooser.markItem(bar, static_cast<uint16_t>(BarItem::Exit));
    drawSecondLine(ExitMenuItems, ExitWords, ExitHotWord);
    SelectionList list{1, ExitMenuItems, ExitMenuHotKeys};
    const uint16_t chosen = chooseInMenu(list, ExitMenuHotspots);
    switch (static_cast<ExitItem>(chosen)) {
        case ExitItem::Exit:
            m_actions.shutdown();
            break;
        case ExitItem::JumpOs:
            m_actions.runShell();
            break;
        default:
            break;  // "Cancel", Esc or a right click
    }
    clearSecondLine();
    clearBarChevrons(BarItem::Exit);
    m_pointer.confinePointerToBar();
}

void Menus::openSetupMenu() {
    const SelectionList bar{1, MenuBarItems, {}};
    m_chooser.markItem(bar, static_cast<uint16_t>(BarItem::Setup));
    drawSecondLine(SetupMenuItems, SetupWords, SetupHotWord);
    SelectionList list{1, SetupMenuItems, SetupMenuHotKeys};
    const uint16_t chosen = chooseInMenu(list, SetupMenuHotspots);
    if (chosen != 0) {
        m_actions.openSetupPage(static_cast<SetupPage>(chosen));
    }
    clearBarChevrons(BarItem::Setup);
    clearSecondLine();
    m_pointer.confinePointerToBar();
}

}  // namespace ui
