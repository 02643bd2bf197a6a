#pragma once
// The main menu on the menu bar and the two second-line menus of the
// toolkit, eXit and Setup, each a dialog over the chooser. Menus are not
// drop-downs: the chosen bar word keeps its chevrons while its second-line
// menu in the row below is open.

#include <array>
#include <cstdint>

#include "ui/Chooser.h"
#include "ui/Dialog.h"
#include "ui/Display.h"
#include "ui/Hotspot.h"
#include "ui/Pointer.h"

namespace ui {

enum class SetupPage : uint8_t { Communication = 1, Strings, FKeys, General, Protocol };

// What the menus open; the program core provides it.
class MenuActions {
public:
    virtual ~MenuActions() = default;
    virtual void openPhoneBook() = 0;     // "Dial"
    virtual void openTerminalMenu() = 0;  // "Terminal"
    virtual void openScrollBack() = 0;    // "Back"
    virtual void openSetupPage(SetupPage page) = 0;
    virtual void runShell() = 0;  // "Jump-OS"
    virtual void shutdown() = 0;  // "Exit"; does not return in the program
};

enum class BarItem : uint16_t { Dial = 1, Terminal, Back, Setup, Exit };
enum class ExitItem : uint16_t { Exit = 1, Cancel, JumpOs };

// The menu bar, row 440.
inline constexpr std::array<ListItem, 5> MenuBarItems = {
    {{440, 1, 4}, {440, 8, 8}, {440, 19, 4}, {440, 26, 5}, {440, 34, 4}}};
inline constexpr std::array<uint8_t, 10> MenuBarHotKeys = {'D', 'd', 'T', 't', 'B',
                                                           'b', 'S', 's', 'X', 'x'};
// The eXit and Setup second-line menus, row 460.
inline constexpr std::array<ListItem, 3> ExitMenuItems = {{{460, 1, 4}, {460, 8, 6}, {460, 17, 7}}};
inline constexpr std::array<uint8_t, 6> ExitMenuHotKeys = {'E', 'e', 'C', 'c', 'J', 'j'};
inline constexpr std::array<ListItem, 5> SetupMenuItems = {
    {{460, 1, 13}, {460, 17, 7}, {460, 27, 6}, {460, 36, 7}, {460, 46, 8}}};
inline constexpr std::array<uint8_t, 10> SetupMenuHotKeys = {'c', 'C', 's', 'S', 'f',
                                                             'F', 'g', 'G', 'p', 'P'};

// Steps of a menu dialog: choose a word, then act on it. A click on a word
// continues at the acting step, the chooser having selected the word.
enum class MenuStep : StepId { Choose = 1, Act = 2 };

namespace detail {
constexpr StepId menuAct = static_cast<StepId>(MenuStep::Act);
}  // namespace detail

inline constexpr std::array<Hotspot, 5> MenuBarHotspots = {{
    {440, 8, 456, 40, detail::menuAct, 1},
    {440, 64, 456, 128, detail::menuAct, 2},
    {440, 152, 456, 184, detail::menuAct, 3},
    {440, 208, 456, 248, detail::menuAct, 4},
    {440, 272, 456, 304, detail::menuAct, 5},
}};
inline constexpr std::array<Hotspot, 3> ExitMenuHotspots = {{
    {460, 8, 476, 40, detail::menuAct, 1},
    {460, 64, 476, 112, detail::menuAct, 2},
    {460, 136, 476, 192, detail::menuAct, 3},
}};
inline constexpr std::array<Hotspot, 5> SetupMenuHotspots = {{
    {460, 8, 476, 112, detail::menuAct, 1},
    {460, 136, 476, 192, detail::menuAct, 2},
    {460, 216, 476, 264, detail::menuAct, 3},
    {460, 288, 476, 344, detail::menuAct, 4},
    {460, 368, 476, 432, detail::menuAct, 5},
}};

class Menus {
public:
    Menus(Display& display, Pointer& pointer, Chooser& chooser, MenuActions& actions);

    // Main loop: with the left button down now on a bar word, true (the
    // press is pending and openMainMenu will select that word).
    [[nodiscard]] bool pressOnMenuBar();

    void openMainMenu();
    void openExitMenu();
    void openSetupMenu();

private:
    // Runs a one-word choice as a dialog; the chosen item, or 0 when cancelled.
    uint16_t chooseInMenu(SelectionList& list, HotspotTable table);
    void drawSecondLine(std::span<const ListItem> items, std::span<const char* const> words,
                        int hotIndex);
    void clearSecondLine();
    void clearBarChevrons(BarItem item);

    Display& m_display;
    Pointer& m_pointer;
    Chooser& m_chooser;
    MenuActions& m_actions;
};

}  // namespace ui
