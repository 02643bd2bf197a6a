#pragma once
// The line editor's rules without any drawing: which characters a field
// kind takes, what each key does to the working copy and the cursor, and
// what acceptance does to the text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/Keyboard.h"

namespace ui {

enum class FieldKind : uint8_t {
    UpperText,  // from 20h up, a-z stored as A-Z: directories, file names
    Text,       // from 20h up, as typed
    HexNumber,  // 0-9, A-F (a-f stored as A-F), right-justified on acceptance
    IrqDigit,   // 2-7 only
    Macro,      // 256 characters shown through a 50-column window
};

inline constexpr size_t MaxFieldLength = 256;
inline constexpr size_t MacroLength = 256;
inline constexpr size_t MacroWindowColumns = 50;

// The character as the field stores it, or 0 when the kind refuses it.
[[nodiscard]] uint8_t acceptedCharacter(FieldKind kind, uint8_t character);

enum class EditKeyResult : uint8_t { Continue, Accept, Cancel };

struct LineEditState {
    FieldKind kind = FieldKind::Text;
    size_t length = 0;  // L, 1..256
    std::array<uint8_t, MaxFieldLength> text{};
    size_t cursor = 0;       // p, 0..L-1
    size_t windowStart = 0;  // w, macro kind only

    // Starts on a copy of the field at position 0; false when the field is
    // empty.
    [[nodiscard]] bool begin(FieldKind fieldKind, std::span<const uint8_t> field);
    std::span<const uint8_t> working() const { return std::span(text).first(length); }
    size_t windowColumn() const { return cursor - windowStart; }  // c = p - w
    bool isMacro() const { return kind == FieldKind::Macro; }
};

// Applies one key; insertMode is the keyboard's Insert toggle.
[[nodiscard]] EditKeyResult applyEditKey(LineEditState& state, pc::KeyEntry key, bool insertMode);

// hexNumber acceptance: the digits move to the right end behind leading
// zeros; an all-blank field becomes all zeros, a blank between digits 0.
void rightJustifyHex(std::span<uint8_t> text);

// Length without trailing blanks and NULs.
[[nodiscard]] size_t trimmedFieldLength(std::span<const uint8_t> text);

}  // namespace ui
