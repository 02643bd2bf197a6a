#include "phonebook/PhoneBookWindow.h"

#include <algorithm>

#include "phonebook/DialSettings.h"
#include "phonebook/DialWindow.h"
#include "ui/Dialog.h"
#include "ui/Menus.h"
#include "ui/Pictures.h"

namespace phonebook {
namespace {

constexpr int CommandRowY = 460;
constexpr std::array<ui::ListItem, 4> CommandItems{{{460, 1, 4}, {460, 8, 4}, {460, 15, 6}, {460, 24, 6}}};
constexpr std::array<std::string_view, 4> CommandWords{"Dial", "Edit", "Manual", "deLete"};
constexpr std::array<uint8_t, 8> CommandHotKeys{'d', 'D', 'e', 'E', 'm', 'M', 'l', 'L'};

enum class Spot : ui::StepId { Row = 1, PageUp, PageDown, Command };
constexpr ui::StepId id(Spot s) { return static_cast<ui::StepId>(s); }

constexpr int PagePictureCol = 72;
constexpr int PageUpY = 183;
constexpr int PageDownY = 391;

constexpr std::array<ui::Hotspot, 20> makeListSpots() {
    std::array<ui::Hotspot, 20> spots{};
    for (int r = 1; r <= ListRows; ++r) {
        const auto top = static_cast<uint16_t>(180 + 16 * (r - 1));
        spots[static_cast<size_t>(r - 1)] = {top, 72, static_cast<uint16_t>(top + 16), 552, id(Spot::Row),
                                             static_cast<uint16_t>(r)};
    }
    spots[14] = {PageUpY, PagePictureCol * 8, PageUpY + 12, PagePictureCol * 8 + 15, id(Spot::PageUp), 0};
    spots[15] = {PageDownY, PagePictureCol * 8, PageDownY + 12, PagePictureCol * 8 + 15, id(Spot::PageDown), 0};
    for (size_t i = 0; i < CommandItems.size(); ++i) {
        const ui::ListItem& w = CommandItems[i];
        spots[16 + i] = {w.row, static_cast<uint16_t>(8 * w.column), static_cast<uint16_t>(w.row + 16),
                         static_cast<uint16_t>(8 * (w.column + w.length)), id(Spot::Command),
                         static_cast<uint16_t>(i + 1)};
    }
    return spots;
}
constexpr std::array<ui::Hotspot, 20> ListSpots = makeListSpots();

// What the command chooser reacts to: its own words first, then the rows
// and the paging pictures, whose clicks end it for the hotspots above.
constexpr std::array<ui::ListItem, 20> makeListHits() {
    std::array<ui::ListItem, 20> hits{};
    for (size_t i = 0; i < CommandItems.size(); ++i) {
        hits[i] = CommandItems[i];
    }
    for (int r = 1; r <= ListRows; ++r) {
        hits[static_cast<size_t>(3 + r)] = {static_cast<uint16_t>(180 + 16 * (r - 1)), 9, 60};
    }
    hits[18] = {PageUpY, PagePictureCol, 2};
    hits[19] = {PageDownY, PagePictureCol, 2};
    return hits;
}
constexpr std::array<ui::ListItem, 20> ListHits = makeListHits();

// Manual input and the delete box.
constexpr ui::StepId ManualField = 1;
constexpr std::array<ui::Hotspot, 3> ManualSpots{{
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
    {DialRowY, DialValueCol * 8, DialRowY + 16, (DialValueCol + 20) * 8, ManualField, 0},
}};
constexpr std::array<ui::Hotspot, 2> OkCancelSpots{{ui::okHotspot(ui::FinishStep), ui::cancelHotspot(ui::LeaveStep)}};
constexpr std::array<ui::ListItem, 2> NoYesItems{{{116, 29, 2}, {116, 34, 3}}};
constexpr std::array<uint8_t, 4> NoYesHotKeys{'n', 'N', 'y', 'Y'};
constexpr ui::FrameRect DeleteBox{207, 472, 69, 142};

const ui::SelectionList& barList() {
    static constexpr ui::SelectionList bar{1, ui::MenuBarItems, ui::MenuBarHotKeys};
    return bar;
}

}  // namespace

PhoneBookWindow::PhoneBookWindow(const WindowParts& parts)
    : m_parts(parts),
      m_editor(parts.toolkit.platform, parts.toolkit.display, parts.toolkit.pointer),
      m_list(parts.toolkit.display, parts.book, parts.country),
      m_entryEditor({parts.toolkit, m_editor, parts.book, parts.config}),
      m_commands{1, CommandItems, CommandHotKeys} {
    m_manualNumber.fill(' ');
}

void PhoneBookWindow::open() {
    auto& p = m_parts;
    const ui::TerminalLiveScope terminalStopped(p.toolkit.terminalLive, false);
    p.toolkit.chooser.markItem(barList(), static_cast<uint16_t>(ui::BarItem::Dial));
    drawWindow();
    m_commands.selected = static_cast<uint16_t>(Command::Dial);
    const ui::PointerModeScope savedModes(p.toolkit.pointer);
    for (;;) {
        p.toolkit.pointer.setHotspotTable(ListSpots);
        p.toolkit.pointer.setHitList(ListHits);
        p.toolkit.pointer.setPassPagingKeys(true);
        p.toolkit.pointer.setRightClickCancels(true);
        p.toolkit.pointer.setCancelPending(false);
        p.toolkit.pointer.showPointer();
        const ui::ChooserResult result =
            p.toolkit.chooser.runChooser(m_commands, ui::Orientation::Horizontal);
        p.toolkit.pointer.setPassPagingKeys(false);
        const auto click = p.toolkit.pointer.pendingClick();
        After after = After::Stay;
        if (const auto spot = p.toolkit.pointer.dispatchClick()) {
            switch (static_cast<Spot>(spot->step)) {
            case Spot::Row:
                after = rowClick(spot->tag, *click);
                break;
            case Spot::PageUp:
                apply(ListKey::PageUp);
                break;
            case Spot::PageDown:
                apply(ListKey::PageDown);
                break;
            case Spot::Command:
                after = runCommand(static_cast<Command>(spot->tag), true);
                break;
            }
        } else if (result.outcome == ui::ChooserOutcome::Cancelled) {
            after = After::Close;
        } else if (result.outcome == ui::ChooserOutcome::PagingKey) {
            ListKey key{};
            if (listKeyForScanCode(result.scanCode, key)) {
                apply(key);
            }
        } else {
            after = runCommand(static_cast<Command>(m_commands.selected), false);
        }
        if (after == After::Close) {
            break;
        }
    }
    p.toolkit.chooser.unmarkItem(m_commands, m_commands.selected);
    close();
}

void PhoneBookWindow::drawWindow() {
    auto& d = m_parts.toolkit.display;
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    d.setPen(15, 15);
    d.fillRect(48, 0, ui::BytesPerRow, 432 - 48);
    ui::drawPageFrame(d);
    d.drawPicture(80, 4, ui::picture(ui::PictureId::TitleDial));
    d.drawPicture(56, 69, ui::picture(ui::PictureId::MascotPhoneBook));
    for (size_t i = 0; i < CommandItems.size(); ++i) {
        drawOpaque(d, CommandRowY, CommandItems[i].column, CommandWords[i], colour::Magenta);
    }
    drawList();
}

void PhoneBookWindow::drawList() {
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    m_list.drawHeadings();
    m_list.drawRows(m_position);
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
    m_list.drawRow(m_position, m_position.row, false);
    m_position.row = row;
    m_list.drawRow(m_position, m_position.row, true);
    m_working = m_parts.book.entry(static_cast<size_t>(m_position.slot()));
}

void PhoneBookWindow::apply(ListKey key) {
    const ListMove move = moveList(m_position, key);
    if (move.redrawRows) {
        m_position = move.position;
        drawList();
    } else if (move.position.row != m_position.row) {
        moveHighlight(move.position.row);
    }
}

PhoneBookWindow::After PhoneBookWindow::rowClick(int row, ui::Point at) {
    if (at.row == m_lastRowClick.row && at.column == m_lastRowClick.column) {
        m_parts.toolkit.chooser.unmarkItem(m_commands, m_commands.selected);
        m_commands.selected = static_cast<uint16_t>(Command::Dial);
        m_parts.toolkit.chooser.markItem(m_commands, m_commands.selected);
        return dial();
    }
    m_lastRowClick = at;
    if (row != m_position.row) {
        moveHighlight(row);
    }
    return After::Stay;
}

PhoneBookWindow::After PhoneBookWindow::runCommand(Command command, bool byClick) {
    switch (command) {
    case Command::Dial:
        return dial();
    case Command::Edit:
        edit();
        return After::Stay;
    case Command::Manual:
        return manual();
    case Command::Delete:
        deleteEntry(byClick);
        return After::Stay;
    }
    return After::Stay;
}

PhoneBookWindow::After PhoneBookWindow::dial() {
    const auto slot = static_cast<size_t>(m_position.slot());
    m_working = m_parts.book.entry(slot);
    const DialEnd end = m_parts.dialer.dial(m_working, slot, CallKind::PhoneBook);
    return end == DialEnd::Connected ? After::Close : After::Stay;
}

void PhoneBookWindow::edit() {
    (void)m_entryEditor.edit(m_working, static_cast<size_t>(m_position.slot()));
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
        drawField(p.toolkit.display, DialRowY, DialValueCol, m_manualNumber, m_manualNumber.size(),
                  colour::LightMagenta);
    }
    p.toolkit.boxes.showOkCancelPanel();
    p.toolkit.pointer.setHotspotTable(ManualSpots);
    p.toolkit.pointer.setHitList({});
    const std::array<ui::DialogStep, 1> steps{{
        {ManualField,
         [&](const ui::Arrival&) {
             return m_editor.editField(ui::FieldKind::Text, DialRowY, DialValueCol, m_manualNumber.size(),
                                       colour::LightMagenta, m_manualNumber) == ui::EditResult::Accepted
                        ? ui::StepOutcome::Accepted
                        : ui::StepOutcome::Cancelled;
         },
         {ui::FinishStep, ui::LeaveStep}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    const bool go = dialog.run(ManualField) == ui::DialogEnd::Finished;
    p.toolkit.boxes.closeButtonPanel();
    if (!go) {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
        return After::Stay;
    }
    setEntryComm(m_working, configComm(p.config));
    std::copy(m_manualNumber.begin(), m_manualNumber.end(), m_working.name().begin());
    std::copy(m_manualNumber.begin(), m_manualNumber.end(), m_working.phone().begin());
    const auto dialString = p.config.field(config::Field::DialString);
    std::copy(dialString.begin(), dialString.end(), m_working.dialString().begin());
    // The call uses the configuration's settings, as the bytes just copied.
    PhoneEntry call = m_working;
    call.setDefaultSettings(DefaultSettingsNo);
    const DialEnd end = p.dialer.dial(call, static_cast<size_t>(m_position.slot()), CallKind::Manual);
    return end == DialEnd::Connected ? After::Close : After::Stay;
}

void PhoneBookWindow::deleteEntry(bool byClick) {
    auto& p = m_parts;
    const auto slot = static_cast<size_t>(m_position.slot());
    if (slot >= p.book.count()) {
        return;
    }
    m_working = p.book.entry(slot);
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
        ui::drawThinFrame(p.toolkit.display, DeleteBox, colour::Magenta);
        drawOpaque(p.toolkit.display, DialRowY, 28, "Delete", colour::LightGrey);
        drawField(p.toolkit.display, DialRowY, 37, m_working.name(), EntryLayout::Name.size,
                  colour::LightMagenta);
    }
    bool confirmed = false;
    if (!byClick) {
        {
            ui::PointerHidden hidden(p.toolkit.pointer);
            drawOpaque(p.toolkit.display, 116, 29, "No", colour::Green);
            drawOpaque(p.toolkit.display, 116, 34, "Yes", colour::Green);
        }
        ui::SelectionList list{1, NoYesItems, NoYesHotKeys};
        p.toolkit.pointer.makeTableCurrent({});
        p.toolkit.pointer.setHitList(NoYesItems);
        const ui::ChooserResult r = p.toolkit.chooser.runChooser(list, ui::Orientation::Horizontal);
        p.toolkit.chooser.unmarkItem(list, list.selected);
        confirmed = r.outcome == ui::ChooserOutcome::Chosen && list.selected == 2;
        p.toolkit.pointer.clearPendingClick();
    } else {
        p.toolkit.boxes.showOkCancelPanel();
        p.toolkit.pointer.setHotspotTable(OkCancelSpots);
        for (;;) {
            if (p.toolkit.pointer.pollClick()) {
                if (const auto spot = p.toolkit.pointer.dispatchClick()) {
                    confirmed = spot->step == ui::FinishStep;
                    break;
                }
            }
            if (const auto key = p.toolkit.platform.pollKey(); key && key->character == 0x1B) {
                break;
            }
            p.toolkit.platform.sleepFor(std::chrono::milliseconds(1));
        }
        p.toolkit.boxes.closeButtonPanel();
    }
    if (confirmed) {
        p.book.deleteEntry(slot);
    }
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
    }
    drawList();
}

void PhoneBookWindow::close() {
    auto& p = m_parts;
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        p.toolkit.display.setPen(15, 15);
        p.toolkit.display.fillRect(48, 0, ui::BytesPerRow, 432 - 48);
        p.toolkit.display.fillRect(CommandRowY, 0, ui::BytesPerRow, 16);
    }
    p.toolkit.chooser.unmarkItem(barList(), static_cast<uint16_t>(ui::BarItem::Dial));
    p.host.repaintTerminal();
    p.toolkit.pointer.confinePointerToBar();
}

}  // namespace phonebook
