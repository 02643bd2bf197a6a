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
constexpr std::array<TextField, 4> Fields{{
    {EditStep::Name, "Name", 148, EntryLayout::Name},
    {EditStep::Phone, "Phone", 166, EntryLayout::Phone},
    {EditStep::DialString, "Dial String", 184, EntryLayout::DialString},
    {EditStep::Memo, "Memo", 202, EntryLayout::Memo},
}};

constexpr std::array<ui::ListItem, 2> ChoiceItems{{{180, 59, 3}, {180, 65, 2}}};
constexpr std::array<uint8_t, 4> ChoiceHotKeys{'y', 'Y', 'n', 'N'};

constexpr ui::Hotspot fieldSpot(const TextField& f) {
    return {static_cast<uint16_t>(f.y), FieldCol * 8, static_cast<uint16_t>(f.y + 16),
            static_cast<uint16_t>((FieldCol + f.field.size) * 8), id(f.step), 0};
}
constexpr std::array<ui::Hotspot, 8> EditorSpots{{
    ui::okHotspot(ui::FinishStep),
    ui::cancelHotspot(ui::LeaveStep),
    fieldSpot(Fields[0]),
    fieldSpot(Fields[1]),
    fieldSpot(Fields[2]),
    fieldSpot(Fields[3]),
    {180, 59 * 8, 196, 62 * 8, id(EditStep::Choice), DefaultSettingsYes},
    {180, 65 * 8, 196, 67 * 8, id(EditStep::Choice), DefaultSettingsNo},
}};

void clearEditorArea(ui::Display& display) {
    display.setPen(15, 15);
    display.fillRect(146, 1, 78, 424 - 146);
}

}  // namespace

void prepareNewEntry(PhoneEntry& entry, const config::ConfigRecord& record) {
    setEntryComm(entry, configComm(record));
    const auto dial = record.field(config::Field::DialString);
    std::copy(dial.begin(), dial.end(), entry.dialString().begin());
    entry.setLastCall(CallDate{});
    entry.setTotal(0);
    entry.setDefaultSettings(DefaultSettingsYes);
}

EntryEditor::EntryEditor(const EditorParts& parts)
    : m_parts(parts), m_comm(parts.display, parts.pointer, parts.chooser) {}

void EntryEditor::useTable(uint8_t choice) {
    std::copy(EditorSpots.begin(), EditorSpots.end(), m_table.begin());
    m_tableSize = EditorSpots.size();
    if (choice == DefaultSettingsNo) {
        const auto comm = config::commBlockHotspots(id(EditStep::Comm));
        const size_t n = config::commChoiceCount(config::CommGroupsWithoutFifo);
        std::copy_n(comm.begin(), n, m_table.begin() + static_cast<std::ptrdiff_t>(m_tableSize));
        m_tableSize += n;
    }
    m_parts.pointer.setHotspotTable(std::span(m_table).first(m_tableSize));
    // Yes and No first for their chooser, then every other target.
    m_choiceHits[0] = ChoiceItems[0];
    m_choiceHits[1] = ChoiceItems[1];
    size_t hits = 2;
    for (size_t i = 0; i < m_tableSize; ++i) {
        if (m_table[i].step != id(EditStep::Choice)) {
            m_choiceHits[hits++] = config::hitItemOf(m_table[i]);
        }
    }
    m_parts.pointer.setHitList(std::span(m_choiceHits).first(hits));
}

void EntryEditor::drawEditor(const PhoneEntry& working) {
    auto& d = m_parts.display;
    ui::PointerHidden hidden(m_parts.pointer);
    clearEditorArea(d);
    for (const TextField& f : Fields) {
        drawOpaque(d, f.y, LabelCol, f.label, colour::Cyan);
        d.drawPicture(f.y + 2, FieldCol - 1, ui::picture(ui::PictureId::FieldCapLeft));
        d.drawPicture(f.y + 2, FieldCol + static_cast<int>(f.field.size), ui::picture(ui::PictureId::FieldCapRight));
        drawField(d, f.y, FieldCol, working.field(f.field), f.field.size, colour::Green);
    }
    drawOpaque(d, 148, 55, "Default-Setting", colour::Cyan);
}

void EntryEditor::showChoice(uint8_t choice) {
    ui::PointerHidden hidden(m_parts.pointer);
    drawOpaque(m_parts.display, 180, 59, "Yes", choice == DefaultSettingsYes ? colour::LightGreen : colour::Green);
    drawOpaque(m_parts.display, 180, 65, "No", choice == DefaultSettingsNo ? colour::LightGreen : colour::Green);
}

bool EntryEditor::edit(PhoneEntry& working, size_t slot) {
    auto& p = m_parts;
    working = p.book.entry(slot);
    if (working.empty()) {
        prepareNewEntry(working, p.config);
    }
    drawEditor(working);
    p.boxes.showOkCancelPanel();
    uint8_t choice = working.defaultSettings() == DefaultSettingsNo ? DefaultSettingsNo : DefaultSettingsYes;
    // Damaged bytes are shown, and saved, as their built-in values.
    EntryComm comm = usableComm(entryComm(working));
    showChoice(choice);
    if (choice == DefaultSettingsNo) {
        m_comm.drawCommBlock(comm);
    }
    useTable(choice);

    auto editText = [&](const TextField& f) {
        const ui::EditResult r = p.editor.editField(ui::FieldKind::Text, f.y, FieldCol, f.field.size, colour::Green,
                                                    working.field(f.field));
        return r == ui::EditResult::Accepted ? ui::StepOutcome::Accepted : ui::StepOutcome::Cancelled;
    };
    auto runChoice = [&](const ui::Arrival& arrival) {
        if (arrival && arrival->tag != 0 && arrival->tag != choice) {
            choice = static_cast<uint8_t>(arrival->tag);
            showChoice(choice);
            if (choice == DefaultSettingsNo) {
                m_comm.drawCommBlock(comm);
            } else {
                m_comm.clearCommBlock(config::CommGroupsWithoutFifo);
            }
        }
        useTable(choice);
        ui::SelectionList list{choice, ChoiceItems, ChoiceHotKeys};
        const ui::ChooserResult r = p.chooser.runChooser(list, ui::Orientation::Horizontal);
        p.chooser.unmarkItem(list, list.selected);
        if (r.outcome != ui::ChooserOutcome::Chosen) {
            return ui::StepOutcome::Cancelled;
        }
        if (p.pointer.pendingClick()) {
            return ui::StepOutcome::Accepted;  // the click decides where to go
        }
        choice = static_cast<uint8_t>(list.selected);
        showChoice(choice);
        if (choice == DefaultSettingsNo) {
            m_comm.drawCommBlock(comm);
            useTable(choice);
        }
        return ui::StepOutcome::Accepted;
    };
    const std::array<ui::DialogStep, 6> steps{{
        {id(EditStep::Name), [&](const ui::Arrival&) { return editText(Fields[0]); },
         {id(EditStep::Phone), ui::LeaveStep}},
        {id(EditStep::Phone), [&](const ui::Arrival&) { return editText(Fields[1]); },
         {id(EditStep::DialString), id(EditStep::Name)}},
        {id(EditStep::DialString), [&](const ui::Arrival&) { return editText(Fields[2]); },
         {id(EditStep::Memo), id(EditStep::Phone)}},
        {id(EditStep::Memo), [&](const ui::Arrival&) { return editText(Fields[3]); },
         {id(EditStep::Choice), id(EditStep::DialString)}},
        {id(EditStep::Choice), runChoice, {id(EditStep::Comm), id(EditStep::Memo)}},
        {id(EditStep::Comm),
         [&](const ui::Arrival& arrival) {
             if (choice != DefaultSettingsNo) {
                 return ui::StepOutcome::Accepted;
             }
             return m_comm.runCommBlock(comm, id(EditStep::Comm), arrival) == config::CommBlockEnd::Back
                        ? ui::StepOutcome::Cancelled
                        : ui::StepOutcome::Accepted;
         },
         {ui::FinishStep, id(EditStep::Choice)}},
    }};
    ui::Dialog dialog(p.pointer, steps);
    const bool save = dialog.run(id(EditStep::Name)) == ui::DialogEnd::Finished;
    if (save) {
        working.setDefaultSettings(choice);
        setEntryComm(working, usableComm(comm));
        p.book.storeEntry(slot, working);
    }
    {
        ui::PointerHidden hidden(p.pointer);
        clearEditorArea(p.display);
    }
    p.boxes.closeButtonPanel();
    return save;
}

}  // namespace phonebook
