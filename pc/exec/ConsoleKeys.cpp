#include "pc/exec/ConsoleKeys.h"

#include <vterm_keycodes.h>

#include <array>

#include "pc/Cp437.h"

namespace pc::exec {

namespace {

using namespace ConsoleModifier;

struct ScanKey {
    uint8_t scanCode;
    VTermKey key;
    uint8_t modifiers;
};

constexpr VTermKey function(int n) {
    return static_cast<VTermKey>(VTERM_KEY_FUNCTION_0 + n);
}

// Extended entries (character 00h or E0h) of the cursor block and the
// editing keys, plain, with Ctrl and with Alt.
constexpr std::array<ScanKey, 33> CursorKeys = {{
    {0x48, VTERM_KEY_UP, 0},        {0x50, VTERM_KEY_DOWN, 0},
    {0x4B, VTERM_KEY_LEFT, 0},      {0x4D, VTERM_KEY_RIGHT, 0},
    {0x47, VTERM_KEY_HOME, 0},      {0x4F, VTERM_KEY_END, 0},
    {0x49, VTERM_KEY_PAGEUP, 0},    {0x51, VTERM_KEY_PAGEDOWN, 0},
    {0x52, VTERM_KEY_INS, 0},       {0x53, VTERM_KEY_DEL, 0},
    {0x8D, VTERM_KEY_UP, Ctrl},     {0x91, VTERM_KEY_DOWN, Ctrl},
    {0x73, VTERM_KEY_LEFT, Ctrl},   {0x74, VTERM_KEY_RIGHT, Ctrl},
    {0x77, VTERM_KEY_HOME, Ctrl},   {0x75, VTERM_KEY_END, Ctrl},
    {0x84, VTERM_KEY_PAGEUP, Ctrl}, {0x76, VTERM_KEY_PAGEDOWN, Ctrl},
    {0x92, VTERM_KEY_INS, Ctrl},    {0x93, VTERM_KEY_DEL, Ctrl},
    {0x98, VTERM_KEY_UP, Alt},      {0xA0, VTERM_KEY_DOWN, Alt},
    {0x9B, VTERM_KEY_LEFT, Alt},    {0x9D, VTERM_KEY_RIGHT, Alt},
    {0x97, VTERM_KEY_HOME, Alt},    {0x9F, VTERM_KEY_END, Alt},
    {0x99, VTERM_KEY_PAGEUP, Alt},  {0xA1, VTERM_KEY_PAGEDOWN, Alt},
    {0xA2, VTERM_KEY_INS, Alt},     {0xA3, VTERM_KEY_DEL, Alt},
    {0x0F, VTERM_KEY_TAB, Shift},   {0x94, VTERM_KEY_TAB, Ctrl},
    {0x01, VTERM_KEY_ESCAPE, Alt},
}};

// Alt with a letter gives only the letter's scan code: the top row, the
// home row and the bottom row of the US layout.
constexpr char LetterRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
constexpr uint8_t FirstLetterScan = 0x10;
// Alt-1 .. Alt-= are 78h..83h.
constexpr char AltDigits[] = "1234567890-=";
constexpr uint8_t FirstAltDigitScan = 0x78;

std::optional<ConsoleKey> key(VTermKey k, uint8_t modifiers) {
    return ConsoleKey{ConsoleKeyKind::Key, static_cast<uint32_t>(k), modifiers};
}

std::optional<ConsoleKey> character(char32_t c, uint8_t modifiers) {
    return ConsoleKey{ConsoleKeyKind::Character, static_cast<uint32_t>(c), modifiers};
}

std::optional<ConsoleKey> functionKey(uint8_t scan) {
    struct Range {
        uint8_t first;
        uint8_t modifiers;
    };
    // F1..F10 plain, Shift, Ctrl, Alt.
    constexpr Range Ranges[] = {{0x3B, 0}, {0x54, Shift}, {0x5E, Ctrl}, {0x68, Alt}};
    for (const Range& range : Ranges) {
        if (scan >= range.first && scan < range.first + 10) {
            return key(function(scan - range.first + 1), range.modifiers);
        }
    }
    // F11 and F12: 85h/86h plain, then Shift, Ctrl, Alt in pairs.
    if (scan >= 0x85 && scan <= 0x8C) {
        constexpr uint8_t Modifiers[] = {0, Shift, Ctrl, Alt};
        const int index = scan - 0x85;
        return key(function(11 + index % 2), Modifiers[index / 2]);
    }
    return std::nullopt;
}

std::optional<ConsoleKey> extendedKey(uint8_t scan) {
    for (const ScanKey& entry : CursorKeys) {
        if (entry.scanCode == scan) {
            return key(entry.key, entry.modifiers);
        }
    }
    if (auto f = functionKey(scan)) {
        return f;
    }
    if (scan >= FirstLetterScan && scan < FirstLetterScan + sizeof LetterRows - 1 &&
        LetterRows[scan - FirstLetterScan] != '\0') {
        return character(static_cast<char32_t>(LetterRows[scan - FirstLetterScan]), Alt);
    }
    if (scan >= FirstAltDigitScan && scan < FirstAltDigitScan + sizeof AltDigits - 1) {
        return character(static_cast<char32_t>(AltDigits[scan - FirstAltDigitScan]), Alt);
    }
    if (scan == 0x0E) {
        return key(VTERM_KEY_BACKSPACE, Alt);
    }
    if (scan == 0x1C) {
        return key(VTERM_KEY_ENTER, Alt);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ConsoleKey> consoleKeyFor(KeyEntry entry) {
    const bool extended =
        entry.character == 0x00 || (entry.character == 0xE0 && entry.scanCode != 0);
    if (extended) {
        return extendedKey(entry.scanCode);
    }
    switch (entry.character) {
        case 0x0D:
            return key(VTERM_KEY_ENTER, 0);
        case 0x09:
            return key(VTERM_KEY_TAB, 0);
        case 0x1B:
            return key(VTERM_KEY_ESCAPE, 0);
        case 0x08:
            // Backspace is DEL to a Unix terminal; Ctrl-H (scan 23h) stays 08h.
            if (entry.scanCode == 0x0E) {
                return key(VTERM_KEY_BACKSPACE, 0);
            }
            break;
        default:
            break;
    }
    if (entry.character < 0x20 || entry.character == 0x7F) {
        // Ctrl-letters and the other control codes go as they are.
        return character(entry.character, 0);
    }
    return character(unicodeFromCp437(entry.character), 0);
}

}  // namespace pc::exec
