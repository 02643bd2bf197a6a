/*
 * Runs the phone book window as a small dialog of steps. open() draws the window and starts in the
 * Choose step, where chooseCommand() handles paging keys itself and returns for a chosen command,
 * a click or a cancel; clicks are led by the hotspot tables to the Command, Row or Page step, and
 * those steps lead back to Choose. m_position names the highlighted slot and m_working holds the
 * record being worked on, which list drawing and highlight moves reload from the book. A connected
 * call or a cancel in the chooser ends the dialog, and close() then gives the screen back to the
 * terminal.
 */
#include "phonebook/PhoneBookWindow.h"

#include <algorithm>

#include "phonebook/DialSettings.h"
#include "phonebook/DialWindow.h"
#include "ui/Dialog.h"
#include "ui/KeyCodes.h"
#include "ui/Menus.h"
#include "ui/Pictures.h"
#include "ui/QuietTicks.h"

namespace phonebook {
namespace {

// The list loop's dialog: the command chooser, and where its clicks lead.
enum class ListStep : ui::StepId { Choose = 1, Command, Row, Page };
constexpr ui::StepId id(ListStep s) {
    return static_cast<ui::StepId>(s);
}

constexpr int CommandRowY = 460;
// Each item is pixel row, text column and width. The order must stay the same here, in
// CommandWords, in the hot key pairs and in PhoneBookCommand, because a command is known by its
// position counted from 1: "Manual" is the third item and has the value 3.
constexpr std::array<ui::ListItem, 4> CommandItems{{{460, 1, 4}, {460, 8, 4}, {460, 15, 6}, {460, 24, 6}}};
constexpr std::array<std::string_view, 4> CommandWords{"Dial", "Edit", "Manual", "deLete"};
// Two keys per command, lower and upper case. 'd' belongs to "Dial", so "deLete" answers to 'l'.
constexpr std::array<uint8_t, 8> CommandHotKeys{'d', 'D', 'e', 'E', 'm', 'M', 'l', 'L'};

constexpr int PagePictureCol = 72;
constexpr int PageUpY = 183;
constexpr int PageDownY = 391;
// The paging pictures as the chooser hit-tests them (two cells) and as
// clicks on them are taken (the 16 x 12 picture).
constexpr ui::ListItem PageUpItem{PageUpY, PagePictureCol, 2};
constexpr ui::ListItem PageDownItem{PageDownY, PagePictureCol, 2};
// Hotspots are in pixels, text columns are 8 pixels wide: column 72 gives x 576 to 591. The tag
// carries the ListKey, so a click on a picture takes the same path through apply() as the key
// itself.
constexpr ui::Hotspot pictureSpot(int y, ListKey key) {
    return {static_cast<uint16_t>(y), PagePictureCol * 8, static_cast<uint16_t>(y + 12),
            PagePictureCol * 8 + 15,  id(ListStep::Page), static_cast<uint16_t>(key)};
}

// The clickable part of a list row: columns 9-68, from two pixel rows
// above its text.
constexpr ui::ListItem rowItem(int row) {
    // Row 1 has its text at 182, so its clickable area starts at 180.
    return {static_cast<uint16_t>(rowY(row) - 2), 9, 60};
}

template <typename T, size_t... N>
constexpr auto joined(const std::array<T, N>&... parts) {
    std::array<T, (N + ...)> all{};
    // Running offset of the next part. The comma fold works from left to right, so the parts land
    // in the order of the arguments: parts of 14, 2 and 4 elements start at 0, 14 and 16.
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), all.begin() + static_cast<std::ptrdiff_t>(at)),
      at += N),
     ...);
    return all;
}

constexpr std::array<ui::ListItem, ListRows> makeRowItems() {
    std::array<ui::ListItem, ListRows> items{};
    for (int r = 1; r <= ListRows; ++r) {
        items[static_cast<size_t>(r - 1)] = rowItem(r);
    }
    return items;
}
constexpr std::array<ui::ListItem, ListRows> RowItems = makeRowItems();

// The tag is the row number counted from 1, as rowClick() and ListPosition::row expect it; only
// the array index counts from 0.
constexpr std::array<ui::Hotspot, ListRows> makeRowSpots() {
    std::array<ui::Hotspot, ListRows> spots{};
    for (int r = 1; r <= ListRows; ++r) {
        spots[static_cast<size_t>(r - 1)] = ui::hotspotOver(
            RowItems[static_cast<size_t>(r - 1)], id(ListStep::Row), static_cast<uint16_t>(r));
    }
    return spots;
}

// The tag i + 1 is the PhoneBookCommand value, which the Command step casts back.
constexpr std::array<ui::Hotspot, CommandItems.size()> makeCommandSpots() {
    std::array<ui::Hotspot, CommandItems.size()> spots{};
    for (size_t i = 0; i < CommandItems.size(); ++i) {
        spots[i] =
            ui::hotspotOver(CommandItems[i], id(ListStep::Command), static_cast<uint16_t>(i + 1));
    }
    return spots;
}

constexpr auto ListSpots = joined(
    makeRowSpots(),
    std::array{pictureSpot(PageUpY, ListKey::PageUp), pictureSpot(PageDownY, ListKey::PageDown)},
    makeCommandSpots());

// What the command chooser reacts to: its own words first, then the rows
// and the paging pictures, whose clicks end it for the hotspots above.
constexpr auto ListHits = joined(CommandItems, RowItems, std::array{PageUpItem, PageDownItem});

// Manual input.
constexpr ui::StepId ManualField = 1;
// The third spot covers the 20 columns of the number field; a click there leads back into the
// ManualField step, so editing goes on.
constexpr std::array<ui::Hotspot, 3> ManualSpots{{
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
    {DialRowY, DialValueCol * 8, DialRowY + 16, (DialValueCol + 20) * 8, ManualField, 0},
}};

// The delete box: "No"/"Yes" when asked by key, OK/CANCEL when by click.
enum class DeleteStep : ui::StepId { Choose = 1, Decide, Wait };
constexpr ui::StepId id(DeleteStep s) {
    return static_cast<ui::StepId>(s);
}
// These are also the positions of the words in NoYesItems, counted from 1, so a click's tag and
// the chooser's selection can be compared with the same values.
constexpr uint16_t AnswerNo = 1;
constexpr uint16_t AnswerYes = 2;
constexpr std::array<ui::ListItem, 2> NoYesItems{{{116, 29, 2}, {116, 34, 3}}};
constexpr std::array<uint8_t, 4> NoYesHotKeys{'n', 'N', 'y', 'Y'};
constexpr std::array<ui::Hotspot, 2> NoYesSpots{{
    ui::hotspotOver(NoYesItems[0], id(DeleteStep::Decide), AnswerNo),
    ui::hotspotOver(NoYesItems[1], id(DeleteStep::Decide), AnswerYes),
}};
constexpr std::array<ui::Hotspot, 2> OkCancelSpots{
    {ui::okHotspot(ui::FinishStep), ui::cancelHotspot(ui::LeaveStep)}};
constexpr ui::FrameRect DeleteBox{207, 472, 69, 142};

const ui::SelectionList& barList() {
    static constexpr ui::SelectionList bar{1, ui::MenuBarItems, ui::MenuBarHotKeys};
    return bar;
}

}  // namespace

// m_entryEditor is given m_editor and must therefore stay declared after it in the class, since
// members are built in declaration order. The parts are held by reference and have to outlive the
// window.
PhoneBookWindow::PhoneBookWindow(const WindowParts& parts)
    : m_parts(parts),
      m_editor(parts.toolkit.platform, parts.toolkit.display, parts.toolkit.pointer),
      m_list(parts.toolkit.display, parts.book, parts.country),
      m_entryEditor({parts.toolkit, m_editor, parts.book, parts.config}),
      m_commands{1, CommandItems, CommandHotKeys} {
    // The number is plain text without a terminator, so an unused field consists of blanks.
    m_manualNumber.fill(' ');
}

// The two scope objects hold the terminal stopped and keep the pointer modes until the function
// returns, so they also cover close(). The selection is set back to "Dial" at each opening, while
// the list position stays where the last visit left it.
void PhoneBookWindow::open() {
    auto& p = m_parts;
    const ui::TerminalLiveScope terminalStopped(p.toolkit.terminalLive, false);
    p.toolkit.chooser.markItem(barList(), static_cast<uint16_t>(ui::BarItem::Dial));
    drawWindow();
    m_commands.selected = static_cast<uint16_t>(PhoneBookCommand::Dial);
    const ui::PointerModeScope savedModes(p.toolkit.pointer);
    // A command that ends with a connected call closes the window: its step
    // then counts as cancelled, which leads out of the dialog.
    const std::array<ui::DialogStep, 4> steps{{
        {id(ListStep::Choose),
         [this](const ui::Arrival&) { return chooseCommand(); },
         {id(ListStep::Command), ui::LeaveStep}},
        {id(ListStep::Command),
         [this](const ui::Arrival& a) {
             // A click arrives with the command in its tag; a choice by key arrives without a
             // value, and the command is then the chooser's selection. The presence of the arrival
             // also tells deleteEntry() which way to ask.
             const auto command = static_cast<PhoneBookCommand>(a ? a->tag : m_commands.selected);
             return runCommand(command, a.has_value()) == After::Stay ? ui::StepOutcome::Accepted
                                                                      : ui::StepOutcome::Cancelled;
         },
         {id(ListStep::Choose), ui::FinishStep}},
        {id(ListStep::Row),
         [this](const ui::Arrival& a) {
             // This step is entered only through a row hotspot, so the arrival has a value. The
             // click's pixel comes from m_lastClick, saved by chooseCommand() before the dispatch
             // consumed the click.
             return rowClick(a->tag, m_lastClick) == After::Stay ? ui::StepOutcome::Accepted
                                                                 : ui::StepOutcome::Cancelled;
         },
         {id(ListStep::Choose), ui::FinishStep}},
        {id(ListStep::Page),
         [this](const ui::Arrival& a) {
             apply(static_cast<ListKey>(a->tag));
             return ui::StepOutcome::Accepted;
         },
         {id(ListStep::Choose), ui::FinishStep}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    (void)dialog.run(id(ListStep::Choose));
    p.toolkit.chooser.unmarkItem(m_commands, m_commands.selected);
    close();
}

// The tables and modes are set again on each pass because the commands install their own: manual()
// and the delete box replace the hotspot table and the hit list. The loop repeats only for paging
// keys; everything else returns to the dialog.
ui::StepOutcome PhoneBookWindow::chooseCommand() {
    auto& p = m_parts;
    for (;;) {
        p.toolkit.pointer.setHotspotTable(ListSpots);
        p.toolkit.pointer.setHitList(ListHits);
        p.toolkit.pointer.setPassPagingKeys(true);
        p.toolkit.pointer.setRightClickCancels(true);
        p.toolkit.pointer.setCancelPending(false);
        p.toolkit.pointer.showPointer();
        const ui::ChooserResult result =
            p.toolkit.chooser.runChooser(m_commands, ui::Orientation::Horizontal);
        // Paging keys are passed on only while this chooser runs, so the editors and boxes opened
        // later don't receive them this way.
        p.toolkit.pointer.setPassPagingKeys(false);
        // The row rule compares the pixel of each click; the dialog's
        // dispatch consumes it.
        if (const auto click = p.toolkit.pointer.pendingClick()) {
            m_lastClick = *click;
            return ui::StepOutcome::Accepted;
        }
        // A chosen command goes on to the Command step; any other ending counts as cancelled and
        // leaves the window.
        if (result.outcome != ui::ChooserOutcome::PagingKey) {
            return result.outcome == ui::ChooserOutcome::Chosen ? ui::StepOutcome::Accepted
                                                                : ui::StepOutcome::Cancelled;
        }
        ListKey key{};
        // A scan code that is no list key changes nothing, and the chooser starts again.
        if (listKeyForScanCode(result.scanCode, key)) {
            apply(key);
        }
    }
}

void PhoneBookWindow::drawWindow() {
    auto& d = m_parts.toolkit.display;
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    d.setPen(ui::ErasePen);
    // Clears pixel rows 48 to 431. The command words at 460 lie below this area and are drawn
    // separately.
    d.fillRect(48, 0, ui::BytesPerRow, 432 - 48);
    ui::drawPageFrame(d);
    d.drawPicture(80, 4, ui::picture(ui::PictureId::TitleDial));
    d.drawPicture(56, 69, ui::picture(ui::PictureId::MascotPhoneBook));
    for (size_t i = 0; i < CommandItems.size(); ++i) {
        drawOpaque(d, CommandRowY, CommandItems[i].column, CommandWords[i], ui::Magenta);
    }
    drawList();
}

void PhoneBookWindow::drawList() {
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    m_list.drawHeadings();
    m_list.drawRows(m_position);
    // Keeps the working record in step with the highlight after paging, editing or deleting.
    m_working = m_parts.book.entry(static_cast<size_t>(m_position.slot()));
    if (m_parts.toolkit.pointer.mousePresent()) {
        m_parts.toolkit.display.drawPicture(PageUpY, PagePictureCol,
                                            ui::picture(ui::PictureId::ArrowsIcon));
        m_parts.toolkit.display.drawPicture(PageDownY, PagePictureCol,
                                            ui::picture(ui::PictureId::ZigzagIcon));
    }
}

void PhoneBookWindow::moveHighlight(int row) {
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    // The old row has to be redrawn while m_position still names it; after the assignment its
    // number would be lost. Only two rows are painted, which is enough as long as the top entry
    // stays the same.
    m_list.drawRow(m_position, m_position.row, false);
    m_position.row = row;
    m_list.drawRow(m_position, m_position.row, true);
    m_working = m_parts.book.entry(static_cast<size_t>(m_position.slot()));
}

void PhoneBookWindow::apply(ListKey key) {
    // A move that scrolls must report redrawRows, because moveHighlight() takes over only the row
    // and not a new top. A move that leads nowhere, with the same row and no redraw, paints
    // nothing.
    const ListMove move = moveList(m_position, key);
    if (move.redrawRows) {
        m_position = move.position;
        drawList();
    } else if (move.position.row != m_position.row) {
        moveHighlight(move.position.row);
    }
}

PhoneBookWindow::After PhoneBookWindow::rowClick(int row, ui::Point at) {
    // A second row click on exactly the same pixel dials the highlighted entry; no time is
    // compared. After a click at row 210, column 300, another one there dials, while one at column
    // 301 only counts as a new first click.
    if (at.row == m_lastRowClick.row && at.column == m_lastRowClick.column) {
        // The old mark has to go before the selection changes, since unmarkItem() is told which
        // item to restore. The command line then shows "Dial" as if it had been chosen there.
        m_parts.toolkit.chooser.unmarkItem(m_commands, m_commands.selected);
        m_commands.selected = static_cast<uint16_t>(PhoneBookCommand::Dial);
        m_parts.toolkit.chooser.markItem(m_commands, m_commands.selected);
        return dial();
    }
    m_lastRowClick = at;
    if (row != m_position.row) {
        moveHighlight(row);
    }
    return After::Stay;
}

// Only dial() and manual() can close the window, by a connected call; edit and delete always stay.
// byClick matters to the delete box alone.
PhoneBookWindow::After PhoneBookWindow::runCommand(PhoneBookCommand command, bool byClick) {
    switch (command) {
        case PhoneBookCommand::Dial:
            return dial();
        case PhoneBookCommand::Edit:
            edit();
            return After::Stay;
        case PhoneBookCommand::Manual:
            return manual();
        case PhoneBookCommand::Delete:
            deleteEntry(byClick);
            return After::Stay;
    }
    return After::Stay;
}

PhoneBookWindow::After PhoneBookWindow::dial() {
    const auto slot = static_cast<size_t>(m_position.slot());
    // The record is read again from the book because manual() fills m_working with the typed
    // number, which must not be dialed as the highlighted entry.
    m_working = m_parts.book.entry(slot);
    const DialEnd end = m_parts.dialer.dial(m_working, slot, CallKind::PhoneBook);
    return end == DialEnd::Connected ? After::Close : After::Stay;
}

void PhoneBookWindow::edit() {
    (void)m_entryEditor.edit(m_working, static_cast<size_t>(m_position.slot()));
    // Runs whatever the editor's result was: the row shows the stored entry again and m_working is
    // reloaded from the book.
    drawList();
}

PhoneBookWindow::After PhoneBookWindow::manual() {
    auto& p = m_parts;
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        drawDialWindow(p.toolkit.display);
        p.toolkit.display.drawPicture(DialRowY + 2, DialValueCol - 1,
                                      ui::picture(ui::PictureId::FieldCapLeft));
        p.toolkit.display.drawPicture(DialRowY + 2, DialValueCol + 20,
                                      ui::picture(ui::PictureId::FieldCapRight));
        // Shows the number from the last manual call, which is kept between calls for editing.
        drawField(p.toolkit.display, DialRowY, DialValueCol, m_manualNumber, m_manualNumber.size(),
                  ui::LightMagenta);
    }
    p.toolkit.boxes.showOkCancelPanel();
    p.toolkit.pointer.setHotspotTable(ManualSpots);
    // Without this the list's rows and command words would remain in the hit list while the field
    // is being edited.
    p.toolkit.pointer.setHitList({});
    const std::array<ui::DialogStep, 1> steps{{
        {ManualField,
         [&](const ui::Arrival&) {
             return m_editor.editField(ui::FieldKind::Text, DialRowY, DialValueCol,
                                       m_manualNumber.size(), ui::LightMagenta,
                                       m_manualNumber) == ui::EditResult::Accepted
                        ? ui::StepOutcome::Accepted
                        : ui::StepOutcome::Cancelled;
         },
         {ui::FinishStep, ui::LeaveStep}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    const bool go = dialog.run(ManualField) == ui::DialogEnd::Finished;
    p.toolkit.boxes.closeButtonPanel();
    // Esc or CANCEL only removes the box; m_working and the book are left alone.
    if (!go) {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
        return After::Stay;
    }
    // Builds the record for the call in m_working, without storing it in the book. The 20 typed
    // bytes fill both the name and the phone field exactly, so the number also serves as the name;
    // fields not set here keep what m_working held.
    setEntryComm(m_working, configComm(p.config));
    std::copy(m_manualNumber.begin(), m_manualNumber.end(), m_working.name().begin());
    std::copy(m_manualNumber.begin(), m_manualNumber.end(), m_working.phone().begin());
    setConfiguredDialString(m_working, p.config);
    // The call uses the configuration's settings, as the bytes just copied.
    PhoneEntry call = m_working;
    // Changed in the copy only, so m_working keeps its own Default-Settings byte.
    call.setDefaultSettings(DefaultSettingsNo);
    const DialEnd end = p.dialer.dial(call, static_cast<size_t>(m_position.slot()), CallKind::Manual);
    return end == DialEnd::Connected ? After::Close : After::Stay;
}

void PhoneBookWindow::deleteEntry(bool byClick) {
    auto& p = m_parts;
    const auto slot = static_cast<size_t>(m_position.slot());
    // A slot at or past the book's count has no entry to delete, so no question is asked.
    if (slot >= p.book.count()) {
        return;
    }
    m_working = p.book.entry(slot);
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
        ui::drawThinFrame(p.toolkit.display, DeleteBox, ui::Magenta);
        drawOpaque(p.toolkit.display, DialRowY, 28, "Delete", ui::LightGrey);
        drawField(p.toolkit.display, DialRowY, 37, m_working.name(), EntryLayout::Name.size,
                  ui::LightMagenta);
    }
    // The question follows the way the command was given: buttons after a click, words after a
    // key.
    const bool confirmed = byClick ? confirmByButtons() : confirmByWords();
    if (confirmed) {
        p.book.deleteEntry(slot);
    }
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
    }
    // Needed after either answer, as the list may have changed and m_working must match the
    // highlighted slot again.
    drawList();
}

bool PhoneBookWindow::confirmByWords() {
    auto& p = m_parts;
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        drawOpaque(p.toolkit.display, 116, 29, "No", ui::Green);
        drawOpaque(p.toolkit.display, 116, 34, "Yes", ui::Green);
    }
    // The selection starts on "No", so confirming without moving deletes nothing.
    ui::SelectionList answers{AnswerNo, NoYesItems, NoYesHotKeys};
    uint16_t answer = AnswerNo;
    const std::array<ui::DialogStep, 2> steps{{
        {id(DeleteStep::Choose),
         [&](const ui::Arrival&) {
             p.toolkit.pointer.makeTableCurrent(NoYesSpots);
             p.toolkit.pointer.setHitList(NoYesItems);
             const ui::ChooserResult r =
                 p.toolkit.chooser.runChooser(answers, ui::Orientation::Horizontal);
             p.toolkit.chooser.unmarkItem(answers, answers.selected);
             return r.outcome == ui::ChooserOutcome::Chosen ? ui::StepOutcome::Accepted
                                                            : ui::StepOutcome::Cancelled;
         },
         {id(DeleteStep::Decide), ui::LeaveStep}},
        {id(DeleteStep::Decide),
         [&](const ui::Arrival& a) {
             // A click on a word comes straight here with its tag; a choice by key comes through
             // Choose and is read from the selection.
             answer = a ? a->tag : answers.selected;
             return ui::StepOutcome::Accepted;
         },
         {ui::FinishStep, ui::FinishStep}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    // Both conditions are needed: "No" also finishes the dialog, and Esc leaves it with answer
    // still at AnswerNo.
    return dialog.run(id(DeleteStep::Choose)) == ui::DialogEnd::Finished && answer == AnswerYes;
}

bool PhoneBookWindow::confirmByButtons() {
    auto& p = m_parts;
    p.toolkit.boxes.showOkCancelPanel();
    p.toolkit.pointer.setHotspotTable(OkCancelSpots);
    // Only OK, CANCEL and Esc answer; other keys are dropped.
    const std::array<ui::DialogStep, 1> steps{{
        {id(DeleteStep::Wait),
         [&](const ui::Arrival&) {
             for (;;) {
                 // Clicks are polled before each sleep, so one that has already come in is
                 // answered without waiting.
                 if (p.toolkit.pointer.pollClick()) {
                     return ui::StepOutcome::Accepted;
                 }
                 // Only a key or a click can answer, and both end the sleep.
                 p.toolkit.platform.quietFor(p.toolkit.platform.clock().biosTicks(), ui::QuietAllDay);
                 if (const auto key = p.toolkit.platform.pollKey();
                     key && key->character == ui::keys::Escape) {
                     return ui::StepOutcome::Cancelled;
                 }
             }
         },
         {ui::LeaveStep, ui::LeaveStep}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    const bool confirmed = dialog.run(id(DeleteStep::Wait)) == ui::DialogEnd::Finished;
    p.toolkit.boxes.closeButtonPanel();
    return confirmed;
}

// The window and the command line are erased first, since repaintTerminal() draws into the area
// the window covered. The command line needs its own fill because it lies below the first one.
void PhoneBookWindow::close() {
    auto& p = m_parts;
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        p.toolkit.display.setPen(ui::ErasePen);
        p.toolkit.display.fillRect(48, 0, ui::BytesPerRow, 432 - 48);
        p.toolkit.display.fillRect(CommandRowY, 0, ui::BytesPerRow, 16);
    }
    p.toolkit.chooser.unmarkItem(barList(), static_cast<uint16_t>(ui::BarItem::Dial));
    p.host.repaintTerminal();
    p.toolkit.pointer.confinePointerToBar();
}

}  // namespace phonebook
