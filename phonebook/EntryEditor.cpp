/*
 * Edits one phone book entry in a dialog of six steps. edit() copies the slot into the caller's
 * working entry, draws it and lets the dialog move between the text fields, the Yes/No choice and
 * the communication block. Accepted text goes into the working entry at once, while the choice and
 * the communication bytes wait in members until the dialog finishes; only then is the book's slot
 * written. Each change of choice must also rebuild the click targets, so that they match what is
 * on the screen.
 */
#include "phonebook/EntryEditor.h"

#include <algorithm>
#include <array>

#include "phonebook/DialSettings.h"
#include "phonebook/DialWindow.h"
#include "ui/Dialog.h"
#include "ui/Pictures.h"

namespace phonebook {
namespace {

enum class EditStep : ui::StepId { Name = 1, Phone, DialString, Memo, Choice, Comm };
constexpr ui::StepId id(EditStep s) { return static_cast<ui::StepId>(s); }

constexpr int FieldCol = 19;
constexpr int LabelCol = 4;
struct TextField {
    EditStep step;
    std::string_view label;
    int y;
    EntryField field;
};
// The order matters: EditorSpots and the dialog steps pick these rows by index, 0 for Name to 3
// for Memo.
constexpr std::array<TextField, 4> Fields{{
    {EditStep::Name, "Name", 148, EntryLayout::Name},
    {EditStep::Phone, "Phone", 166, EntryLayout::Phone},
    {EditStep::DialString, "Dial String", 184, EntryLayout::DialString},
    {EditStep::Memo, "Memo", 202, EntryLayout::Memo},
}};

// These cells must match where showChoice draws the words: "Yes" is 3 wide at column 59 and "No"
// is 2 wide at column 65.
constexpr std::array<ui::ListItem, 2> ChoiceItems{{{180, 59, 3}, {180, 65, 2}}};
constexpr std::array<uint8_t, 4> ChoiceHotKeys{'y', 'Y', 'n', 'N'};

// Columns become pixels at 8 to a character, and a row is 16 high. Name at y 148 gives a target
// from 148 to 164 that starts at x 152 (19 * 8). The tag is 0 because a nonzero tag means a Yes or
// No value to runChoice.
constexpr ui::Hotspot fieldSpot(const TextField& f) {
    return {static_cast<uint16_t>(f.y), FieldCol * 8, static_cast<uint16_t>(f.y + 16),
            static_cast<uint16_t>((FieldCol + f.field.size) * 8), id(f.step), 0};
}
// These eight targets are in force for both choices, and m_table reserves its first eight places
// for them.
constexpr std::array<ui::Hotspot, 8> EditorSpots{{
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
    fieldSpot(Fields[0]),
    fieldSpot(Fields[1]),
    fieldSpot(Fields[2]),
    fieldSpot(Fields[3]),
    ui::hotspotOver(ChoiceItems[0], id(EditStep::Choice), DefaultSettingsYes),
    ui::hotspotOver(ChoiceItems[1], id(EditStep::Choice), DefaultSettingsNo),
}};

// Rows 146-422: the page frame's bottom edge starts at row 423.
constexpr int EditorAreaTop = 146;
constexpr int EditorAreaEnd = 423;

void clearEditorArea(ui::Display& display) {
    display.setPen(ui::ErasePen);
    // The height is 423 - 146 = 277 rows, so the last one cleared is 422 and the frame's bottom
    // edge survives.
    display.fillRect(EditorAreaTop, 1, 78, EditorAreaEnd - EditorAreaTop);
}

}  // namespace

void prepareNewEntry(PhoneEntry& entry, const config::ConfigRecord& record) {
    // Name, phone and memo are not touched; edit() calls this only for an entry that is empty.
    setEntryComm(entry, configComm(record));
    setConfiguredDialString(entry, record);
    entry.setLastCall(CallDate{});
    entry.setTotal(0);
    entry.setDefaultSettings(DefaultSettingsYes);
}

EntryEditor::EntryEditor(const EditorParts& parts)
    : m_parts(parts), m_comm(parts.toolkit.display, parts.toolkit.pointer, parts.toolkit.chooser) {}

void EntryEditor::useTable(uint8_t choice) {
    std::copy(EditorSpots.begin(), EditorSpots.end(), m_table.begin());
    m_tableSize = EditorSpots.size();
    // The communication targets exist only while their block is shown. With "Yes" the table ends
    // after the eight fixed ones, so clicks on the blank area find nothing.
    if (choice == DefaultSettingsNo) {
        const auto comm = config::commBlockHotspots(id(EditStep::Comm));
        const size_t n = config::commChoiceCount(config::CommGroupsWithoutFifo);
        std::copy_n(comm.begin(), n, m_table.begin() + static_cast<std::ptrdiff_t>(m_tableSize));
        m_tableSize += n;
    }
    m_parts.toolkit.pointer.setHotspotTable(std::span(m_table).first(m_tableSize));
    // Yes and No first for their chooser, then every other target.
    m_choiceHits[0] = ChoiceItems[0];
    m_choiceHits[1] = ChoiceItems[1];
    size_t hits = 2;
    for (size_t i = 0; i < m_tableSize; ++i) {
        // Yes and No already hold the first two places. With n communication targets the list gets
        // 2 + 6 + n items, the same number as the table.
        if (m_table[i].step != id(EditStep::Choice)) {
            m_choiceHits[hits++] = config::hitItemOf(m_table[i]);
        }
    }
    m_parts.toolkit.pointer.setHitList(std::span(m_choiceHits).first(hits));
}

void EntryEditor::drawEditor(const PhoneEntry& working) {
    auto& d = m_parts.toolkit.display;
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    clearEditorArea(d);
    for (const TextField& f : Fields) {
        drawOpaque(d, f.y, LabelCol, f.label, ui::Cyan);
        d.drawPicture(f.y + 2, FieldCol - 1, ui::picture(ui::PictureId::FieldCapLeft));
        // The caps sit just outside the text: the left one at column 18, the right one in the
        // first column after the field.
        d.drawPicture(f.y + 2, FieldCol + static_cast<int>(f.field.size), ui::picture(ui::PictureId::FieldCapRight));
        drawField(d, f.y, FieldCol, working.field(f.field), f.field.size, ui::Green);
    }
    drawOpaque(d, 148, 55, "Default-Setting", ui::Cyan);
}

void EntryEditor::showChoice(uint8_t choice) {
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    drawOpaque(m_parts.toolkit.display, 180, 59, "Yes",
               choice == DefaultSettingsYes ? ui::LightGreen : ui::Green);
    drawOpaque(m_parts.toolkit.display, 180, 65, "No",
               choice == DefaultSettingsNo ? ui::LightGreen : ui::Green);
}

void EntryEditor::setChoice(uint8_t choice) {
    // Keeps an unchanged choice from redrawing the block. edit() sets m_choice to 0, which is
    // neither Yes nor No, to get past this test the first time.
    if (choice == m_choice) {
        return;
    }
    m_choice = choice;
    showChoice(m_choice);
    if (m_choice == DefaultSettingsNo) {
        m_comm.drawCommBlock(m_commBytes);
    } else {
        m_comm.clearCommBlock(config::CommGroupsWithoutFifo);
    }
    // Comes last, when the block has been drawn or cleared, so the targets follow the new choice.
    useTable(m_choice);
}

ui::StepOutcome EntryEditor::editText(size_t index) {
    const TextField& f = Fields[index];
    // The editor works on the working entry's own bytes, so accepted text needs no copying back.
    const ui::EditResult r = m_parts.editor.editField(
        ui::FieldKind::Text, f.y, FieldCol, f.field.size, ui::Green, m_working->field(f.field));
    if (r == ui::EditResult::Accepted) {
        return ui::StepOutcome::Accepted;
    }
    // Esc keeps the entry's text; the field still shows what was typed.
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    drawField(m_parts.toolkit.display, f.y, FieldCol, m_working->field(f.field), f.field.size,
              ui::Green);
    return ui::StepOutcome::Cancelled;
}

ui::StepOutcome EntryEditor::runChoice(const ui::Arrival& arrival) {
    // A click on Yes or No selects it and the choice goes on.
    if (arrival && arrival->tag != 0) {
        setChoice(static_cast<uint8_t>(arrival->tag));
    }
    // The block leaves its own hit list behind; this chooser needs Yes/No first.
    useTable(m_choice);
    // The chooser's selected number is used directly as a Default-Settings value, so the order of
    // the items and those constants must agree.
    ui::SelectionList list{m_choice, ChoiceItems, ChoiceHotKeys};
    const ui::ChooserResult r =
        m_parts.toolkit.chooser.runChooser(list, ui::Orientation::Horizontal);
    m_parts.toolkit.chooser.unmarkItem(list, list.selected);
    if (r.outcome != ui::ChooserOutcome::Chosen) {
        return ui::StepOutcome::Cancelled;
    }
    // The highlighted word counts only if no click is waiting. If "No" is highlighted but the user
    // clicks the Phone field, the old choice stays.
    if (!m_parts.toolkit.pointer.pendingClick()) {
        setChoice(static_cast<uint8_t>(list.selected));
    }
    // With a click pending, the click decides where the dialog goes.
    return ui::StepOutcome::Accepted;
}

ui::StepOutcome EntryEditor::runComm(const ui::Arrival& arrival) {
    // With "Yes" there is no block to run. Accepted leads straight to FinishStep, so confirming
    // "Yes" by key saves the entry.
    if (m_choice != DefaultSettingsNo) {
        return ui::StepOutcome::Accepted;
    }
    return m_comm.runCommBlock(m_commBytes, id(EditStep::Comm), arrival) == config::CommBlockEnd::Back
               ? ui::StepOutcome::Cancelled
               : ui::StepOutcome::Accepted;
}

bool EntryEditor::edit(PhoneEntry& working, size_t slot) {
    auto& p = m_parts;
    // Whatever the caller had in the working entry is overwritten by the stored slot.
    working = p.book.entry(slot);
    if (working.empty()) {
        prepareNewEntry(working, p.config);
    }
    m_working = &working;
    drawEditor(working);
    p.toolkit.boxes.showOkCancelPanel();
    // Damaged bytes are shown, and saved, as their built-in values.
    m_commBytes = usableComm(entryComm(working));
    // The communication bytes must be loaded by now, because setChoice draws them for "No". A
    // stored value other than "No" is treated as "Yes".
    m_choice = 0;
    setChoice(working.defaultSettings() == DefaultSettingsNo ? DefaultSettingsNo : DefaultSettingsYes);

    const auto text = [this](size_t index) { return [this, index](const ui::Arrival&) { return editText(index); }; };
    // Each pair names the step after Accepted, then the one after Cancelled. Accepting walks from
    // Name down to Comm and finishes; cancelling goes back one step, and from Name it leaves the
    // dialog.
    const std::array<ui::DialogStep, 6> steps{{
        {id(EditStep::Name), text(0), {id(EditStep::Phone), ui::LeaveStep}},
        {id(EditStep::Phone), text(1), {id(EditStep::DialString), id(EditStep::Name)}},
        {id(EditStep::DialString), text(2), {id(EditStep::Memo), id(EditStep::Phone)}},
        {id(EditStep::Memo), text(3), {id(EditStep::Choice), id(EditStep::DialString)}},
        {id(EditStep::Choice), [this](const ui::Arrival& a) { return runChoice(a); },
         {id(EditStep::Comm), id(EditStep::Memo)}},
        {id(EditStep::Comm), [this](const ui::Arrival& a) { return runComm(a); },
         {ui::FinishStep, id(EditStep::Choice)}},
    }};
    ui::Dialog dialog(p.toolkit.pointer, steps);
    const bool save = dialog.run(id(EditStep::Name)) == ui::DialogEnd::Finished;
    // Without a save the book keeps its old entry, though the working entry may already hold
    // accepted text. The communication bytes are stored for "Yes" as well.
    if (save) {
        working.setDefaultSettings(m_choice);
        setEntryComm(working, m_commBytes);
        p.book.storeEntry(slot, working);
    }
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearEditorArea(p.toolkit.display);
    }
    p.toolkit.boxes.closeButtonPanel();
    // The pointer refers to the caller's entry and must not outlive this call.
    m_working = nullptr;
    return save;
}

}  // namespace phonebook
