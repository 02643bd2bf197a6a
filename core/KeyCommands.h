#pragma once
// The command keys of the main loop: extended keys (character code 0) by
// scan code. Every command except the cursor and function keys hides the
// mouse pointer before it runs.

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/Keyboard.h"

namespace core {

enum class KeyCommand : uint8_t {
    None,
    DosShell,
    PhoneBook,
    AnswerMode,
    TerminalMenu,
    HangUp,
    LogFile,
    SetupMenu,
    MainMenu,
    CommunicationPage,
    ScrollBack,
    Upload,
    Download,
    CursorUp,
    CursorDown,
    CursorRight,
    CursorLeft,
    Macro,
    ExitMenu,
    MenuBarPress,   // left button down over the menu bar (not a key)
    PendingNotice,  // an idle pass: a box a feature left for the user may be shown
};
inline constexpr size_t CommandCount = static_cast<size_t>(KeyCommand::PendingNotice) + 1;

struct KeyBinding {
    uint8_t scanCode;
    KeyCommand command;
};

inline constexpr std::array<KeyBinding, 17> KeyBindings{{
    {0x24, KeyCommand::DosShell},           // Alt-J
    {0x20, KeyCommand::PhoneBook},          // Alt-D
    {0x1E, KeyCommand::AnswerMode},         // Alt-A
    {0x14, KeyCommand::TerminalMenu},       // Alt-T
    {0x23, KeyCommand::HangUp},             // Alt-H
    {0x26, KeyCommand::LogFile},            // Alt-L
    {0x1F, KeyCommand::SetupMenu},          // Alt-S
    {0x32, KeyCommand::MainMenu},           // Alt-M
    {0x2E, KeyCommand::CommunicationPage},  // Alt-C
    {0x30, KeyCommand::ScrollBack},         // Alt-B
    {0x49, KeyCommand::Upload},             // PgUp
    {0x51, KeyCommand::Download},           // PgDn
    {0x48, KeyCommand::CursorUp},
    {0x50, KeyCommand::CursorDown},
    {0x4D, KeyCommand::CursorRight},
    {0x4B, KeyCommand::CursorLeft},
    {0x2D, KeyCommand::ExitMenu},  // Alt-X
}};

inline constexpr uint8_t ScanF1 = 0x3B;
inline constexpr uint8_t ScanF10 = 0x44;

struct KeyAction {
    KeyCommand command = KeyCommand::None;
    uint8_t macroNumber = 0;  // 1..10 for KeyCommand::Macro
    bool hidesPointer = false;
};

// The action of an extended key; KeyCommand::None for keys without one
// (F11, F12, shifted function keys and everything else).
[[nodiscard]] KeyAction actionForScanCode(uint8_t scanCode);

// A key is extended when its character code is 0, or E0h from the grey
// keys of an enhanced keyboard (E0h with scan code 0 is the character 224).
[[nodiscard]] constexpr bool isExtendedKey(pc::KeyEntry key) {
    return key.character == 0 || (key.character == 0xE0 && key.scanCode != 0);
}

// The three bytes a cursor key sends (ESC "[" and A/B/C/D); empty for
// other commands.
[[nodiscard]] std::string_view cursorKeySequence(KeyCommand command);

}  // namespace core
