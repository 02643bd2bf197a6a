#pragma once
// The phone book window: the list of the 500 slots with paging and the
// highlight bar, and the commands "Dial", "Edit", "Manual" and "deLete".
// It covers the terminal area while open; its position, the last row click,
// the working entry and the manual number last for the whole run.

#include <array>
#include <cstdint>

#include "config/ConfigRecord.h"
#include "pc/Dos.h"
#include "phonebook/Dialer.h"
#include "phonebook/EntryEditor.h"
#include "phonebook/ListPaging.h"
#include "phonebook/PhoneBookList.h"
#include "ui/Dialog.h"
#include "ui/LineEditor.h"
#include "ui/Toolkit.h"

namespace phonebook {

// What the window needs of the program around it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual void repaintTerminal() = 0;
};

struct WindowParts {
    ui::Toolkit& toolkit;
    PhoneBook& book;
    Dialer& dialer;
    const config::ConfigRecord& config;
    const pc::CountryInfo& country;
    WindowHost& host;
};

// The words of the command line, in their order there.
enum class PhoneBookCommand : uint16_t { Dial = 1, Edit, Manual, Delete };

class PhoneBookWindow {
public:
    explicit PhoneBookWindow(const WindowParts& parts);

    // Runs the window until Esc, a right click or a connected call.
    void open();

    const ListPosition& position() const { return m_position; }
    const PhoneEntry& working() const { return m_working; }

private:
    enum class After : uint8_t { Stay, Close };

    void drawWindow();
    void drawList();
    void moveHighlight(int row);
    void apply(ListKey key);
    // The list loop's chooser; paging keys are applied without leaving it.
    ui::StepOutcome chooseCommand();
    After runCommand(PhoneBookCommand command, bool byClick);
    After rowClick(int row, ui::Point at);
    After dial();
    void edit();
    After manual();
    void deleteEntry(bool byClick);
    // The delete box's two ways of asking; true for "delete".
    bool confirmByWords();
    bool confirmByButtons();
    void close();

    WindowParts m_parts;
    ui::LineEditor m_editor;
    PhoneBookList m_list;
    EntryEditor m_entryEditor;
    ui::SelectionList m_commands;
    ListPosition m_position;
    ui::Point m_lastRowClick{0, 0};
    ui::Point m_lastClick{0, 0};  // the click that ended the chooser
    PhoneEntry m_working;
    std::array<uint8_t, 20> m_manualNumber{};
};

}  // namespace phonebook
