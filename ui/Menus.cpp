/*
 * Runs the bar menu and the second-line menus through one routine, chooseInMenu, which returns a
 * 1-based item number or 0 for a cancel. openMainMenu turns that number into an action or opens
 * the Setup or eXit menu. A second-line menu is drawn, chosen from, acted on and then closed, and
 * its owner's bar word stays marked until the close.
 */
#include "ui/Menus.h"

#include <algorithm>
#include <string_view>

#include "ui/MainFrame.h"

namespace ui {

namespace {
constexpr StepId ChooseStep = static_cast<StepId>(MenuStep::Choose);
constexpr StepId ActStep = static_cast<StepId>(MenuStep::Act);

// A constant list for marking and unmarking bar words by number; choosing uses a separate list
// because the selection changes there.
const SelectionList& barList() {
    static constexpr SelectionList bar{1, MenuBarItems, MenuBarHotKeys};
    return bar;
}

void drawWord(Display& display, const ListItem& item, std::string_view word, size_t from,
              size_t length) {
    // Limits the run to the letters left in the word: from 5 in the 7-letter "Jump-OS" at most 2
    // are drawn, and a start past the end draws none.
    const size_t n = std::min(length, word.size() - std::min(word.size(), from));
    display.drawText(item.row, item.column + static_cast<int>(from),
                     reinterpret_cast<const uint8_t*>(word.data()) + from, n);
}
}  // namespace

Menus::Menus(Display& display, Pointer& pointer, Chooser& chooser, MenuActions& actions)
    : m_display(display), m_pointer(pointer), m_chooser(chooser), m_actions(actions) {}

bool Menus::pressOnMenuBar() {
    m_pointer.makeTableCurrent(MenuBarHotspots);
    return m_pointer.pressHit();
}

// A keyboard choice passes from the choosing step to the acting step, while a click can arrive at
// the acting step directly with its word number as tag. `chosen` is set only in the acting step,
// and a dialog that doesn't finish yields 0.
uint16_t Menus::chooseInMenu(SelectionList& list, HotspotTable table) {
    // The terminal stays on screen: the pointer keeps to the bar rows,
    // which hold every menu word.
    m_pointer.makeTableCurrent(table);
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
    // A cancel left pending would carry over into this menu's dialog, so it is cleared first.
    m_pointer.setCancelPending(false);
    m_pointer.hidePointer();
    const uint16_t chosen = chooseInMenu(list, MenuBarHotspots);
    m_pointer.confinePointerToBar();
    switch (static_cast<BarItem>(chosen)) {
        case BarItem::Dial:
            // Dial, Terminal and Back drop their mark before the action runs. Setup and Exit skip
            // this, since closeSecondLineMenu unmarks their word.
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
    // The cancel that ended a menu must not reach what follows; LineEditor::editField, for one,
    // returns at once while it is pending.
    m_pointer.setCancelPending(false);
    m_pointer.showPointer();
}

void Menus::drawSecondLineMenu(const SecondLineMenu& menu) {
    m_chooser.markItem(barList(), static_cast<uint16_t>(menu.owner));
    PointerHidden hidden(m_pointer);
    m_display.setPen(Magenta, 0);
    const size_t count = std::min(menu.items.size(), menu.words.size());
    for (size_t i = 0; i < count; ++i) {
        drawWord(m_display, menu.items[i], menu.words[i], 0, menu.items[i].length);
    }
    m_display.setPen(LightMagenta, 0);
    for (const HotHighlight& hot : menu.highlights) {
        // Item numbers are 1-based, so 0 and numbers past the drawn words are skipped before the
        // subtraction.
        if (hot.item >= 1 && hot.item <= count) {
            drawWord(m_display, menu.items[hot.item - 1u], menu.words[hot.item - 1u], hot.offset,
                     hot.length);
        }
    }
}

uint16_t Menus::chooseInSecondLine(const SecondLineMenu& menu) {
    drawSecondLineMenu(menu);
    SelectionList list{1, menu.items, menu.hotKeys};
    return chooseInMenu(list, menu.hotspots);
}

// The inner block ends the pointer's hiding once the row is erased, before the owner is unmarked
// and the pointer confined again.
void Menus::closeSecondLineMenu(const SecondLineMenu& menu) {
    {
        PointerHidden hidden(m_pointer);
        m_display.setPen(ErasePen);
        m_display.fillRect(SecondLineRow, 0, BytesPerRow, CellHeight);
    }
    m_chooser.unmarkItem(barList(), static_cast<uint16_t>(menu.owner));
    m_pointer.confinePointerToBar();
}

void Menus::openExitMenu() {
    // A cancelled choice gives 0, which matches no ExitItem and falls to the default together with
    // Cancel. The menu stays open while an action runs and is closed when it returns.
    switch (static_cast<ExitItem>(chooseInSecondLine(ExitMenu))) {
        case ExitItem::Exit:
            m_actions.shutdown();
            break;
        case ExitItem::JumpOs:
            m_actions.runShell();
            break;
        default:
            break;  // "Cancel", Esc or a right click
    }
    closeSecondLineMenu(ExitMenu);
}

void Menus::openSetupMenu() {
    const uint16_t chosen = chooseInSecondLine(SetupMenu);
    if (chosen != 0) {
        // SetupPage counts from 1 in the order of the menu words, so the number converts directly:
        // item 3, "F-Keys", is SetupPage::FKeys.
        m_actions.openSetupPage(static_cast<SetupPage>(chosen));
    }
    closeSecondLineMenu(SetupMenu);
}

}  // namespace ui
