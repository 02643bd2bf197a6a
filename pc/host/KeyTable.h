#pragma once
// Host key events to BIOS keyboard entries (INT 16h character code and set-1
// scan code), as a PC/AT BIOS reports them: Alt-letters give 0 and the
// letter's scan code, F1..F10 3Bh..44h, the cursor block 0 and its scan
// codes, Ctrl-letters the control codes. Plain typed characters come as text
// (entryForCharacter), so keyboard layouts and dead keys work.
//
// Keys are SDL keycodes and modifiers so the window and the script runner
// share one table; nothing here needs SDL to be initialised.

#include <SDL_keycode.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/Keyboard.h"

namespace pc {

enum class HostKeyAction : uint8_t {
    Ignore,            // no entry (plain characters arrive as text)
    Push,              // put `entry` in the keyboard buffer
    ToggleFullScreen,  // Alt-Enter, handled by the window
    PrintScreen,       // raise INT 05h
};

struct HostKey {
    HostKeyAction action = HostKeyAction::Ignore;
    KeyEntry entry;
    bool togglesInsert = false;  // the Insert key flips 0040:0017 bit 7
};

HostKey translateKeyDown(SDL_Keycode key, uint16_t modifiers);

// The entry for a typed CP437 character, with the US-layout scan code for
// ASCII characters (0 for others).
KeyEntry entryForCharacter(uint8_t cp437);

struct NamedKey {
    SDL_Keycode key = SDLK_UNKNOWN;
    uint16_t modifiers = KMOD_NONE;
};

// Names as scripts write them: "Alt-X", "F1", "Shift-Tab", "Ctrl-Home",
// "PgDn", "Enter", "Esc", "Backspace", "Del", "PrtSc", "Ctrl-C", "A".
std::optional<NamedKey> parseKeyName(std::string_view name);

}  // namespace pc
