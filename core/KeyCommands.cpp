#include "core/KeyCommands.h"

namespace core {

KeyAction actionForScanCode(uint8_t scanCode) {
    if (scanCode >= ScanF1 && scanCode <= ScanF10) {
        return {Command::Macro, static_cast<uint8_t>(scanCode - (ScanF1 - 1)), false};
    }
    for (const KeyBinding& binding : KeyBindings) {
        if (binding.scanCode == scanCode) {
            return {binding.command, 0, cursorKeySequence(binding.command).empty()};
        }
    }
    return {};
}

std::string_view cursorKeySequence(Command command) {
    switch (command) {
    case Command::CursorUp:
        return "\x1b[A";
    case Command::CursorDown:
        return "\x1b[B";
    case Command::CursorRight:
        return "\x1b[C";
    case Command::CursorLeft:
        return "\x1b[D";
    default:
        return {};
    }
}

}  // namespace core
