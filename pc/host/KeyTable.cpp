/*
 * Translates SDL key codes, single characters and key names into PC keyboard entries, each a
 * character byte and a scan code. translateKeyDown() looks in the table of special keys first and
 * then at Ctrl and Alt combinations; a plain character key gets no entry there, and
 * entryForCharacter() makes entries from characters instead. parseKeyName() gives a key code and
 * modifier bits in the form translateKeyDown() takes. The tables are constant and the functions
 * keep no state, so they can be called in any order.
 */
#include "pc/host/KeyTable.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace pc {

namespace {

// Entries of a key with each modifier; {0xFF, 0xFF} means "no entry".
struct Variants {
    // The order matters: the rows of SpecialKeys fill these four by position.
    KeyEntry plain, shift, ctrl, alt;
};
constexpr KeyEntry None{0xFF, 0xFF};
// A zero character byte tells the program to look at the scan code: F1 is 00 3B.
constexpr KeyEntry ext(uint8_t scan) {
    return KeyEntry{0x00, scan};
}

struct SpecialKey {
    SDL_Keycode key;
    Variants entries;
};

// Function keys, the cursor block, and the keys with fixed control codes.
constexpr std::array<SpecialKey, 26> SpecialKeys = {{
    {SDLK_F1, {ext(0x3B), ext(0x54), ext(0x5E), ext(0x68)}},
    {SDLK_F2, {ext(0x3C), ext(0x55), ext(0x5F), ext(0x69)}},
    {SDLK_F3, {ext(0x3D), ext(0x56), ext(0x60), ext(0x6A)}},
    {SDLK_F4, {ext(0x3E), ext(0x57), ext(0x61), ext(0x6B)}},
    {SDLK_F5, {ext(0x3F), ext(0x58), ext(0x62), ext(0x6C)}},
    {SDLK_F6, {ext(0x40), ext(0x59), ext(0x63), ext(0x6D)}},
    {SDLK_F7, {ext(0x41), ext(0x5A), ext(0x64), ext(0x6E)}},
    {SDLK_F8, {ext(0x42), ext(0x5B), ext(0x65), ext(0x6F)}},
    {SDLK_F9, {ext(0x43), ext(0x5C), ext(0x66), ext(0x70)}},
    {SDLK_F10, {ext(0x44), ext(0x5D), ext(0x67), ext(0x71)}},
    {SDLK_F11, {ext(0x85), ext(0x87), ext(0x89), ext(0x8B)}},
    {SDLK_F12, {ext(0x86), ext(0x88), ext(0x8A), ext(0x8C)}},
    {SDLK_HOME, {ext(0x47), ext(0x47), ext(0x77), ext(0x97)}},
    {SDLK_UP, {ext(0x48), ext(0x48), ext(0x8D), ext(0x98)}},
    {SDLK_PAGEUP, {ext(0x49), ext(0x49), ext(0x84), ext(0x99)}},
    {SDLK_LEFT, {ext(0x4B), ext(0x4B), ext(0x73), ext(0x9B)}},
    {SDLK_RIGHT, {ext(0x4D), ext(0x4D), ext(0x74), ext(0x9D)}},
    {SDLK_END, {ext(0x4F), ext(0x4F), ext(0x75), ext(0x9F)}},
    {SDLK_DOWN, {ext(0x50), ext(0x50), ext(0x91), ext(0xA0)}},
    {SDLK_PAGEDOWN, {ext(0x51), ext(0x51), ext(0x76), ext(0xA1)}},
    {SDLK_INSERT, {ext(0x52), ext(0x52), ext(0x92), ext(0xA2)}},
    {SDLK_DELETE, {ext(0x53), ext(0x53), ext(0x93), ext(0xA3)}},
    {SDLK_RETURN, {{0x0D, 0x1C}, {0x0D, 0x1C}, {0x0A, 0x1C}, None}},
    {SDLK_ESCAPE, {{0x1B, 0x01}, {0x1B, 0x01}, {0x1B, 0x01}, ext(0x01)}},
    {SDLK_BACKSPACE, {{0x08, 0x0E}, {0x08, 0x0E}, {0x7F, 0x0E}, ext(0x0E)}},
    {SDLK_TAB, {{0x09, 0x0F}, ext(0x0F), ext(0x94), ext(0xA5)}},
}};

// The cursor block on the keypad with Num Lock off.
constexpr std::array<std::pair<SDL_Keycode, SDL_Keycode>, 11> KeypadNavigation = {{
    {SDLK_KP_7, SDLK_HOME},
    {SDLK_KP_8, SDLK_UP},
    {SDLK_KP_9, SDLK_PAGEUP},
    {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},
    {SDLK_KP_1, SDLK_END},
    {SDLK_KP_2, SDLK_DOWN},
    {SDLK_KP_3, SDLK_PAGEDOWN},
    {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
    {SDLK_KP_ENTER, SDLK_RETURN},
}};

// US-layout scan codes of the printable ASCII characters 20h..7Eh.
constexpr std::array<uint8_t, 95> AsciiScanCodes = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33,
    0x0C, 0x34, 0x35,                                                              // space ../
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,                    // 0..9
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                                      // :;<=>?@
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A..M
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N..Z
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                            // [\]^_`
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // a..m
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // n..z
    0x1A, 0x2B, 0x1B, 0x29,                                                        // {|}~
};

// The table starts at the space, so 'A' (41h) is entry 33, which holds 1Eh. Characters outside
// 20h..7Eh have no key here and give 0.
uint8_t asciiScan(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F ? AsciiScanCodes[u - 0x20] : 0;
}

HostKey push(KeyEntry entry) {
    return HostKey{HostKeyAction::Push, entry, false};
}

// When several modifiers are held, Alt wins over Ctrl and Ctrl over Shift: Ctrl-Shift-F1 takes the
// Ctrl entry, 5Eh. Alt-Enter is caught before the table because it belongs to the host's window
// and not to the program.
HostKey translateSpecial(const SpecialKey& special, bool shift, bool ctrl, bool alt) {
    const Variants& v = special.entries;
    if (alt && special.key == SDLK_RETURN) {
        return HostKey{HostKeyAction::ToggleFullScreen, {}, false};
    }
    const KeyEntry entry = alt ? v.alt : ctrl ? v.ctrl : shift ? v.shift : v.plain;
    if (entry == None) {
        return {};
    }
    HostKey result = push(entry);
    // Insert flips the insert state alone or with Shift; with Ctrl or Alt it is just another key.
    result.togglesInsert = special.key == SDLK_INSERT && !alt && !ctrl;
    return result;
}

// Letters, digits and punctuation with Ctrl or Alt held.
HostKey translateCharacterKey(SDL_Keycode key, bool alt) {
    // SDL's letter codes are the lower-case ASCII codes, so the key can be used as a character.
    if (key >= SDLK_a && key <= SDLK_z) {
        const char letter = static_cast<char>(key);
        if (alt) {
            return push(ext(asciiScan(letter)));
        }
        // Ctrl with a letter gives its place in the alphabet: Ctrl-C is 03 with scan code 2Eh.
        return push(KeyEntry{static_cast<uint8_t>(letter - 'a' + 1), asciiScan(letter)});
    }
    // Alt is looked at before Ctrl, so with both held the Alt entry is used and the Ctrl table
    // below is not reached.
    if (alt) {
        if (key >= SDLK_1 && key <= SDLK_9) {
            // The digits run on from 78h: Alt-1 is 78h and Alt-9 is 80h. Zero follows at 81h
            // because it sits to the right of 9 on the keyboard.
            return push(ext(static_cast<uint8_t>(0x78 + (key - SDLK_1))));
        }
        switch (key) {
            case SDLK_0:
                return push(ext(0x81));
            case SDLK_MINUS:
                return push(ext(0x82));
            case SDLK_EQUALS:
                return push(ext(0x83));
            case SDLK_SPACE:
                return push(KeyEntry{0x20, 0x39});
            default:
                return {};
        }
    }
    // Only Ctrl is left. The control codes are the low five bits of an ASCII character on the key:
    // '[' is 5Bh and gives 1Bh, and the 6 key gives 1Eh from its shifted '^' (5Eh). The 2 key
    // stands for '@' and gives 00, so only its scan code identifies it.
    switch (key) {
        case SDLK_2:
            return push(KeyEntry{0x00, 0x03});
        case SDLK_6:
            return push(KeyEntry{0x1E, 0x07});
        case SDLK_MINUS:
            return push(KeyEntry{0x1F, 0x0C});
        case SDLK_LEFTBRACKET:
            return push(KeyEntry{0x1B, 0x1A});
        case SDLK_RIGHTBRACKET:
            return push(KeyEntry{0x1D, 0x1B});
        case SDLK_BACKSLASH:
            return push(KeyEntry{0x1C, 0x2B});
        case SDLK_SPACE:
            return push(KeyEntry{0x20, 0x39});
        default:
            return {};
    }
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct KeyName {
    std::string_view name;
    SDL_Keycode key;
};
// Names must be in lower case here, since parseKeyName() lowers its input before comparing.
constexpr std::array<KeyName, 30> KeyNames = {{
    {"f1", SDLK_F1},         {"f2", SDLK_F2},       {"f3", SDLK_F3},
    {"f4", SDLK_F4},         {"f5", SDLK_F5},       {"f6", SDLK_F6},
    {"f7", SDLK_F7},         {"f8", SDLK_F8},       {"f9", SDLK_F9},
    {"f10", SDLK_F10},       {"f11", SDLK_F11},     {"f12", SDLK_F12},
    {"home", SDLK_HOME},     {"end", SDLK_END},     {"pgup", SDLK_PAGEUP},
    {"pgdn", SDLK_PAGEDOWN}, {"up", SDLK_UP},       {"down", SDLK_DOWN},
    {"left", SDLK_LEFT},     {"right", SDLK_RIGHT}, {"ins", SDLK_INSERT},
    {"insert", SDLK_INSERT}, {"del", SDLK_DELETE},  {"delete", SDLK_DELETE},
    {"enter", SDLK_RETURN},  {"esc", SDLK_ESCAPE},  {"backspace", SDLK_BACKSPACE},
    {"tab", SDLK_TAB},       {"space", SDLK_SPACE}, {"prtsc", SDLK_PRINTSCREEN},
}};

}  // namespace

HostKey translateKeyDown(SDL_Keycode key, uint16_t modifiers) {
    // AltGr (reported as Mode) types characters; it is not the PC's Alt.
    const bool altGr = (modifiers & KMOD_MODE) != 0;
    // With AltGr held, Alt and Ctrl both count as up, so a character key falls through to the
    // empty result at the end.
    const bool alt = (modifiers & KMOD_ALT) != 0 && !altGr;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0 && !altGr;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool numLock = (modifiers & KMOD_NUM) != 0;

    if (key == SDLK_PRINTSCREEN) {
        return HostKey{HostKeyAction::PrintScreen, {}, false};
    }
    // Replaces a keypad key by its navigation key, so that the search below finds it. Num Lock
    // stops this for the digits and the point, but keypad Enter is Enter either way.
    for (const auto& [keypad, navigation] : KeypadNavigation) {
        if (key == keypad && (!numLock || keypad == SDLK_KP_ENTER)) {
            key = navigation;
        }
    }
    // Searched before the Ctrl and Alt case, because these keys have modifier entries of their
    // own: Ctrl-Home is 00 77.
    for (const SpecialKey& special : SpecialKeys) {
        if (special.key == key) {
            return translateSpecial(special, shift, ctrl, alt);
        }
    }
    // A character key alone or with Shift is not translated here and gives an empty HostKey.
    if (alt || ctrl) {
        return translateCharacterKey(key, alt);
    }
    return {};
}

// Backspace, Tab, Enter and Escape are picked out first: by value the first three would otherwise
// pass for Ctrl-H, Ctrl-I and Ctrl-M and get those letters' scan codes. A line feed counts as
// Enter, so either kind of line end presses the same key.
KeyEntry entryForCharacter(uint8_t cp437) {
    switch (cp437) {
        case 0x08:
            return KeyEntry{0x08, 0x0E};
        case 0x09:
            return KeyEntry{0x09, 0x0F};
        case 0x0A:
        case 0x0D:
            return KeyEntry{0x0D, 0x1C};
        case 0x1B:
            return KeyEntry{0x1B, 0x01};
        default:
            break;
    }
    // The remaining codes up to 1Ah are Ctrl with a letter: 03 becomes 'c', scan code 2Eh.
    if (cp437 >= 0x01 && cp437 <= 0x1A) {
        return KeyEntry{cp437, asciiScan(static_cast<char>('a' + cp437 - 1))};
    }
    // 'A' becomes 41 1E. Characters from 80h up have no key on the US layout and get scan code 0.
    return KeyEntry{cp437, cp437 < 0x80 ? asciiScan(static_cast<char>(cp437)) : uint8_t{0}};
}

// "Alt-X" is lowered to "alt-x", loses its prefix and ends as the key 'x' with KMOD_LALT, which
// translateKeyDown() turns into 00 2D. An unknown name, an empty one or a prefix with nothing
// after it gives nullopt.
std::optional<NamedKey> parseKeyName(std::string_view name) {
    NamedKey result;
    std::string rest = lower(name);
    for (;;) {
        // Prefixes may come in any order. The length test requires something after the hyphen,
        // which also lets "ctrl--" mean Ctrl with the minus key.
        if (rest.starts_with("alt-") && rest.size() > 4) {
            result.modifiers |= KMOD_LALT;
        } else if (rest.starts_with("ctrl-") && rest.size() > 5) {
            result.modifiers |= KMOD_LCTRL;
        } else if (rest.starts_with("shift-") && rest.size() > 6) {
            result.modifiers |= KMOD_LSHIFT;
        } else {
            break;
        }
        // Cuts up to the first hyphen only, so a hyphen that is itself the key survives.
        rest.erase(0, rest.find('-') + 1);
    }
    if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
        result.key = static_cast<SDL_Keycode>(rest[0]);
        return result;
    }
    // These are the punctuation keys that translateCharacterKey() has entries for, with Ctrl, Alt
    // or both.
    if (rest.size() == 1 &&
        (rest[0] == '-' || rest[0] == '=' || rest[0] == '[' || rest[0] == ']' || rest[0] == '\\')) {
        result.key = static_cast<SDL_Keycode>(rest[0]);
        return result;
    }
    for (const KeyName& k : KeyNames) {
        if (k.name == rest) {
            result.key = k.key;
            return result;
        }
    }
    // Longer spellings of names that the table holds in short form.
    if (rest == "pageup") {
        result.key = SDLK_PAGEUP;
        return result;
    }
    if (rest == "pagedown") {
        result.key = SDLK_PAGEDOWN;
        return result;
    }
    if (rest == "escape") {
        result.key = SDLK_ESCAPE;
        return result;
    }
    return std::nullopt;
}

}  // namespace pc
