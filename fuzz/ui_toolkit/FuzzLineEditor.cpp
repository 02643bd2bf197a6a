// Arbitrary key sequences through the line editor's rules, for every field
// kind and length. Checks after every key: the cursor stays inside the
// field (and, for macros, inside the 50-column window over 256 bytes),
// nothing beyond the field changes, and every byte of the field is either
// one it started with, a blank, or a character its kind accepts. On
// acceptance a hexNumber field is right-justified without losing a digit,
// every blank left in it counting as 0.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ui/LineEditRules.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool allowed(ui::FieldKind kind, const std::vector<uint8_t>& original, uint8_t b) {
    if (b == ' ' || ui::acceptedCharacter(kind, b) == b) return true;
    return std::find(original.begin(), original.end(), b) != original.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const auto kind = static_cast<ui::FieldKind>(data[0] % 5);
    const size_t length = kind == ui::FieldKind::Macro ? ui::MacroLength : size_t{data[1]} + 1;
    const uint8_t fill = data[2];
    std::vector<uint8_t> original(length, fill);
    for (size_t i = 0; i < length && 3 + i < size; i += 7) original[i] = data[3 + i];

    ui::LineEditState state;
    check(state.begin(kind, original));
    check(state.length == length);
    for (size_t i = 3; i + 1 < size; i += 2) {
        const bool insert = (data[i + 1] & 0x80) != 0;
        // Half the keys extended (character 0) with the editor's scan codes likely.
        const bool extended = (data[i + 1] & 0x40) != 0;
        const pc::KeyEntry key = extended ? pc::KeyEntry{0, static_cast<uint8_t>(0x47 + data[i] % 13)}
                                          : pc::KeyEntry{data[i], 0x10};
        const ui::EditKeyResult result = ui::applyEditKey(state, key, insert);
        check(state.cursor < state.length);
        if (kind == ui::FieldKind::Macro) {
            check(state.windowStart <= state.cursor);
            check(state.windowColumn() < ui::MacroWindowColumns);
            check(state.windowStart + ui::MacroWindowColumns <= ui::MacroLength);
        }
        for (size_t p = length; p < ui::MaxFieldLength; ++p) check(state.text[p] == ' ');
        for (size_t p = 0; p < length; ++p) check(allowed(kind, original, state.text[p]));
        if (result != ui::EditKeyResult::Continue) break;
    }
    if (kind == ui::FieldKind::HexNumber) {
        std::vector<uint8_t> working(state.text.begin(), state.text.begin() + static_cast<std::ptrdiff_t>(length));
        const size_t digits = ui::trimmedFieldLength(working);
        std::vector<uint8_t> justified = working;
        ui::rightJustifyHex(justified);
        // Digits keep their order at the right end; blanks and NULs became 0.
        for (size_t i = 0; i < length; ++i) {
            const bool lead = i < length - digits;
            const uint8_t from = lead ? '0' : working[i - (length - digits)];
            check(justified[i] == (from == ' ' || from == 0 ? '0' : from));
        }
    }
    return 0;
}
