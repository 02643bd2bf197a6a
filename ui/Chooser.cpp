/*
 * Lets the user pick one word of a list by polling for clicks and keys in turn until one of them
 * ends the loop. decideChooserKey translates each key, while takeClick deals with the mouse; both
 * act on list.selected, a 1-based item number that the caller reads afterwards. The chevrons must
 * follow that number, so each change is framed by unmarkItem before and, where a mark is still
 * wanted, markItem after. Every way out of the loop hides the pointer first.
 */
#include "ui/Chooser.h"

#include <algorithm>

#include "ui/Pictures.h"
#include "ui/QuietTicks.h"

namespace ui {

namespace {
constexpr int ChevronRowOffset = 2;
}  // namespace

Chooser::Chooser(ToolkitPlatform& platform, Display& display, Pointer& pointer,
                 const TerminalLive& live, TerminalKeepAlive& terminal)
    : m_platform(platform),
      m_display(display),
      m_pointer(pointer),
      m_live(live),
      m_terminal(terminal) {}

void Chooser::markItem(const SelectionList& list, uint16_t item) {
    // Item 0 or one past the end has no word, and the test also keeps the index item - 1 inside
    // the list.
    if (item < 1 || item > list.count()) {
        return;
    }
    const ListItem& word = list.items[item - 1u];
    PointerHidden hidden(m_pointer);
    // The chevrons take the cells just outside the word: at column 10 with length 4 they go to
    // columns 9 and 14.
    m_display.drawPicture(word.row + ChevronRowOffset, word.column - 1,
                          picture(PictureId::ChevronLeft));
    m_display.drawPicture(word.row + ChevronRowOffset, word.column + word.length,
                          picture(PictureId::ChevronRight));
}

void Chooser::unmarkItem(const SelectionList& list, uint16_t item) {
    if (item < 1 || item > list.count()) {
        return;
    }
    const ListItem& word = list.items[item - 1u];
    PointerHidden hidden(m_pointer);
    m_display.setPen(ErasePen);
    // The whole height of each cell is erased from the word's own row, so the chevron's row offset
    // need not be repeated here.
    m_display.fillRect(word.row, word.column - 1, 1, CellHeight);
    m_display.fillRect(word.row, word.column + word.length, 1, CellHeight);
}

Chooser::ClickStep Chooser::takeClick(SelectionList& list, uint16_t start) {
    // None and Continue both let runChooser go on to the keyboard; only Return ends it.
    if (!m_pointer.pollClick()) {
        return ClickStep::None;
    }
    const uint16_t k = m_pointer.hitSelectionList();
    if (k == 0) {
        return ClickStep::Continue;
    }
    m_pointer.hidePointer();
    // A hit counts as a word of this list only with offset 0. For k = 3 and offset 0, item 3 is
    // selected; for k = 7 and offset 4, i is also 3, but the nonzero offset sends it to the other
    // branch.
    const int i = int{k} - int{m_pointer.hitOffset()};
    if (m_pointer.hitOffset() == 0 && i >= 1 && i <= list.count()) {
        unmarkItem(list, list.selected);
        list.selected = static_cast<uint16_t>(i);
        markItem(list, list.selected);
    } else {
        // Another control of the dialog: its hotspot continues the dialog.
        unmarkItem(list, list.selected);
        // Moves made with the arrow keys are dropped here, and the starting item is left without
        // chevrons. runChooser still reports Chosen.
        list.selected = start;
    }
    return ClickStep::Return;
}

ChooserResult Chooser::runChooser(SelectionList& list, Orientation orientation) {
    // While a cancel is pending the chooser returns before drawing or waiting, leaving the list as
    // it was.
    if (m_pointer.cancelPending()) {
        return {ChooserOutcome::Cancelled};
    }
    const uint16_t start = list.selected;
    // Each item has two hot key bytes, so 3 items use at most 6. The cut keeps decideChooserKey
    // from returning an item beyond the count.
    const std::span<const uint8_t> hotKeys =
        list.hotKeys.first(std::min(list.hotKeys.size(), size_t{2} * list.count()));
    markItem(list, list.selected);
    m_pointer.showPointer();
    for (;;) {
        if (takeClick(list, start) == ClickStep::Return) {
            return {ChooserOutcome::Chosen};
        }
        // One tick reading serves both quietTicks and quietFor, so the quiet span is counted from
        // the same moment in both.
        const uint32_t ticks = m_platform.clock().biosTicks();
        uint32_t quiet = QuietAllDay;
        if (m_live.live()) {
            // The terminal draws without regard to the pointer.
            PointerHidden hidden(m_pointer);
            m_terminal.keepTerminalRunning();
            quiet = m_terminal.quietTicks(ticks);
        }
        // The chooser itself changes only by keys and clicks, which end the
        // poll's sleep; only a live terminal behind it has a time of its own.
        m_platform.quietFor(ticks, quiet);
        const std::optional<pc::KeyEntry> key = m_platform.pollKey();
        if (!key) {
            continue;
        }
        const ChooserKeyDecision decision =
            decideChooserKey(*key, orientation, m_pointer.passPagingKeys(), hotKeys);
        switch (decision.action) {
            case ChooserKeyAction::Next:
            case ChooserKeyAction::Previous:
                // The old chevrons are found through list.selected, so they must be erased before
                // it changes.
                unmarkItem(list, list.selected);
                list.selected = decision.action == ChooserKeyAction::Next
                                    ? nextItem(list.selected, list.count())
                                    : previousItem(list.selected, list.count());
                markItem(list, list.selected);
                break;
            case ChooserKeyAction::Choose:
                m_pointer.hidePointer();
                return {ChooserOutcome::Chosen};
            case ChooserKeyAction::Cancel:
                unmarkItem(list, list.selected);
                list.selected = start;
                m_pointer.hidePointer();
                return {ChooserOutcome::Cancelled};
            case ChooserKeyAction::PassPaging:
                m_pointer.hidePointer();
                // The current item stays selected and marked; the caller gets the scan code to act
                // on.
                return {ChooserOutcome::PagingKey, key->scanCode};
            case ChooserKeyAction::HotKey:
                // A hot key moves the mark and ends the chooser at once, without waiting for
                // Enter.
                unmarkItem(list, list.selected);
                list.selected = decision.item;
                markItem(list, list.selected);
                m_pointer.hidePointer();
                return {ChooserOutcome::Chosen};
            case ChooserKeyAction::Ignore:
                break;
        }
    }
}

}  // namespace ui
