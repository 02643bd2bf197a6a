#pragma once
// The phone book entry editor: Name, Phone, Dial String and Memo, the
// Default-Settings choice and, for "No", the entry's own communication
// choosers. Works on the window's working entry; stores it on save.

#include <array>
#include <cstddef>

#include "config/CommBlock.h"
#include "config/ConfigRecord.h"
#include "phonebook/DialSettings.h"
#include "phonebook/PhoneBook.h"
#include "ui/Dialog.h"
#include "ui/LineEditor.h"
#include "ui/Toolkit.h"

namespace phonebook {

struct EditorParts {
    ui::Toolkit& toolkit;
    ui::LineEditor& editor;
    PhoneBook& book;
    const config::ConfigRecord& config;
};

// A never-saved entry as the editor starts it: the configuration's
// communication bytes and Dial String, no calls, Default-Settings "Yes".
void prepareNewEntry(PhoneEntry& entry, const config::ConfigRecord& record);

class EntryEditor {
public:
    explicit EntryEditor(const EditorParts& parts);

    // True when the entry was stored in slot.
    [[nodiscard]] bool edit(PhoneEntry& working, size_t slot);

private:
    void drawEditor(const PhoneEntry& working);
    void showChoice(uint8_t choice);
    // Yes or No: redraws the words and shows or hides the choosers.
    void setChoice(uint8_t choice);
    // The dialog's steps.
    ui::StepOutcome editText(size_t index);
    ui::StepOutcome runChoice(const ui::Arrival& arrival);
    ui::StepOutcome runComm(const ui::Arrival& arrival);
    // The click targets in force for the Default-Settings choice.
    void useTable(uint8_t choice);

    EditorParts m_parts;
    config::CommBlock m_comm;
    PhoneEntry* m_working = nullptr;  // while edit runs
    uint8_t m_choice = 0;
    EntryComm m_commBytes{};
    // The editor's hotspots, followed by the communication choices while
    // they are shown; the Yes/No chooser's hit list built from them.
    std::array<ui::Hotspot, 8 + config::CommChoiceTotal> m_table{};
    size_t m_tableSize = 0;
    std::array<ui::ListItem, 8 + config::CommChoiceTotal> m_choiceHits{};
};

}  // namespace phonebook
