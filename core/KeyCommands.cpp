/*
 * Maps a scan code to an action by range for F1 to F10, then by table search, where an empty
 * cursor sequence marks commands that hide the pointer.
 */
#include "core/KeyCommands.h"

namespace core {

KeyAction actionForScanCode(uint8_t scanCode) {
    if (scanCode >= ScanF1 && scanCode <= ScanF10) {
        // ScanF1 - 1 is 3Ah, so F1 gives 1 and F10 (44h) gives 10.
        return {KeyCommand::Macro, static_cast<uint8_t>(scanCode - (ScanF1 - 1)), false};
    }
    for (const KeyBinding& binding : KeyBindings) {
        if (binding.scanCode == scanCode) {
            return {binding.command, 0, cursorKeySequence(binding.command).empty()};
        }
    }
    return {};
}

std::string_view cursorKeySequence(KeyCommand command) {
    switch (command) {
        case KeyCommand::CursorUp:
            return "\x1b[A";
        case KeyCommand::CursorDown:
            return "\x1b[B";
        case KeyCommand::CursorRight:
            return "\x1b[C";
        case KeyCommand::CursorLeft:
            return "\x1b[D";
        default:
            return {};
    }
}

}  // namespace core
