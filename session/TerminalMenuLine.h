#pragma once
// The Terminal menu's words in the line below the menu bar, as a second-line
// menu of the toolkit. Hang-up and the log dialog draw it too, with their
// own word marked.

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/Menus.h"

namespace session {

enum class TerminalItem : uint16_t { Hangup = 1, Answermode, Logfile, Chat, Upload, Download };

inline constexpr std::array<ui::ListItem, 6> TerminalMenuItems{
    {{460, 1, 6}, {460, 10, 10}, {460, 23, 7}, {460, 33, 4}, {460, 40, 6}, {460, 49, 8}}};
inline constexpr std::array<std::string_view, 6> TerminalMenuWords{
    "Hangup", "Answermode", "Logfile", "Chat", "Upload", "Download"};
// "Chat" has no highlighted letter; its keys still choose it.
inline constexpr std::array<ui::HotHighlight, 5> TerminalMenuHighlights{
    {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {5, 0, 2}, {6, 0, 4}}};
inline constexpr std::array<uint8_t, 12> TerminalMenuHotKeys{'h', 'H', 'a', 'A', 'l', 'L',
                                                             'c', 'C', 'u', 'U', 'd', 'D'};
inline constexpr std::array<ui::Hotspot, 6> TerminalMenuHotspots =
    ui::menuHotspots(TerminalMenuItems);
inline constexpr ui::SecondLineMenu TerminalMenu{ui::BarItem::Terminal, TerminalMenuItems,
                                                 TerminalMenuWords,     TerminalMenuHighlights,
                                                 TerminalMenuHotKeys,   TerminalMenuHotspots};

// The list the chevrons of a marked Terminal word are drawn from.
inline constexpr ui::SelectionList TerminalMenuList{1, TerminalMenuItems, TerminalMenuHotKeys};

}  // namespace session
