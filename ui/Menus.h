#pragma once
// The main menu on the menu bar and the two second-line menus of the
// toolkit, eXit and Setup, each a dialog over the chooser. Menus are not
// drop-downs: the chosen bar word keeps its chevrons while its second-line
// menu in the row below is open. Other second-line menus (Terminal) are
// described by a SecondLineMenu and run the same way.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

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

// Steps of a menu dialog: choose a word, then act on it. A click on a word
// continues at the acting step, the chooser having selected the word.
enum class MenuStep : StepId { Choose = 1, Act = 2 };

// One hotspot per menu word, over the word's clickable area, naming the
// acting step with the word's number as tag.
template <size_t N>
constexpr std::array<Hotspot, N> menuHotspots(const std::array<ListItem, N>& items) {
    std::array<Hotspot, N> spots{};
    for (size_t i = 0; i < N; ++i) {
        spots[i] =
            hotspotOver(items[i], static_cast<StepId>(MenuStep::Act), static_cast<uint16_t>(i + 1));
    }
    return spots;
}

// The menu bar, row 440.
inline constexpr std::array<ListItem, 5> MenuBarItems = {
    {{440, 1, 4}, {440, 8, 8}, {440, 19, 4}, {440, 26, 5}, {440, 34, 4}}};
inline constexpr std::array<uint8_t, 10> MenuBarHotKeys = {'D', 'd', 'T', 't', 'B',
                                                           'b', 'S', 's', 'X', 'x'};
inline constexpr std::array<Hotspot, 5> MenuBarHotspots = menuHotspots(MenuBarItems);

// Letters of a second-line word drawn in light magenta over the magenta word.
struct HotHighlight {
    uint16_t item;    // 1-based
    uint16_t offset;  // first highlighted letter within the word
    uint16_t length;
};

// A menu in the line below the bar (row 460).
struct SecondLineMenu {
    BarItem owner;  // the bar word that keeps its chevrons meanwhile
    std::span<const ListItem> items;
    std::span<const std::string_view> words;
    std::span<const HotHighlight> highlights;
    std::span<const uint8_t> hotKeys;
    HotspotTable hotspots;
};

inline constexpr std::array<ListItem, 3> ExitMenuItems = {{{460, 1, 4}, {460, 8, 6}, {460, 17, 7}}};
inline constexpr std::array<std::string_view, 3> ExitMenuWords = {"Exit", "Cancel", "Jump-OS"};
inline constexpr std::array<HotHighlight, 1> ExitMenuHighlights = {{{3, 0, 1}}};
inline constexpr std::array<uint8_t, 6> ExitMenuHotKeys = {'E', 'e', 'C', 'c', 'J', 'j'};
inline constexpr std::array<Hotspot, 3> ExitMenuHotspots = menuHotspots(ExitMenuItems);
inline constexpr SecondLineMenu ExitMenu{BarItem::Exit,  ExitMenuItems,   ExitMenuWords,
                                         ExitMenuHighlights, ExitMenuHotKeys, ExitMenuHotspots};

inline constexpr std::array<ListItem, 5> SetupMenuItems = {
    {{460, 1, 13}, {460, 17, 7}, {460, 27, 6}, {460, 36, 7}, {460, 46, 8}}};
inline constexpr std::array<std::string_view, 5> SetupMenuWords = {
    "Communication", "Strings", "F-Keys", "General", "Protocol"};
inline constexpr std::array<HotHighlight, 1> SetupMenuHighlights = {{{1, 0, 1}}};
inline constexpr std::array<uint8_t, 10> SetupMenuHotKeys = {'c', 'C', 's', 'S', 'f',
                                                             'F', 'g', 'G', 'p', 'P'};
inline constexpr std::array<Hotspot, 5> SetupMenuHotspots = menuHotspots(SetupMenuItems);
inline constexpr SecondLineMenu SetupMenu{BarItem::Setup,     SetupMenuItems,   SetupMenuWords,
                                          SetupMenuHighlights, SetupMenuHotKeys, SetupMenuHotspots};

class Menus {
public:
    Menus(Display& display, Pointer& pointer, Chooser& chooser, MenuActions& actions);

    // Main loop: with the left button down now on a bar word, true (the
    // press is pending and openMainMenu will select that word).
    [[nodiscard]] bool pressOnMenuBar();

    void openMainMenu();
    void openExitMenu();
    void openSetupMenu();

    // The pieces of every second-line menu: draw it with its owner's
    // chevrons; choose in it (first word first, a right click cancels) —
    // the chosen word or 0; clear it and its owner's chevrons.
    void drawSecondLineMenu(const SecondLineMenu& menu);
    [[nodiscard]] uint16_t chooseInSecondLine(const SecondLineMenu& menu);
    void closeSecondLineMenu(const SecondLineMenu& menu);

private:
    // Runs a choice as a menu dialog; the chosen item, or 0 when cancelled.
    uint16_t chooseInMenu(SelectionList& list, HotspotTable table);

    Display& m_display;
    Pointer& m_pointer;
    Chooser& m_chooser;
    MenuActions& m_actions;
};

}  // namespace ui
