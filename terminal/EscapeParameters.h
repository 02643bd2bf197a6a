#pragma once
// Readers of the parameter bytes of the escape commands. Each takes the
// bytes between "[" and the final byte and gives the values, or nothing
// when the command is to be ignored. The rules are narrow on purpose:
// short numbers, few parameters, no defaults beyond those listed here.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace terminal {

using Parameters = std::span<const uint8_t>;

// Cursor movement (A, B, C, D): empty gives 1; one or two digits give their
// value; 0, a non-digit or more than two bytes are ignored.
[[nodiscard]] std::optional<int> movementCount(Parameters p);

struct CursorTarget {
    int row = 0;     // 0..23
    int column = 0;  // 0..79
};
// Cursor position (H, f): row field [";" column field], each at most two
// digits; an empty field or 0 means the first row or column.
[[nodiscard]] std::optional<CursorTarget> cursorTarget(Parameters p);

inline constexpr size_t MaxSgrParameters = 6;
struct SgrList {
    std::array<uint8_t, MaxSgrParameters> values{};
    uint8_t count = 0;
};
// Colours (m): one to six parameters of one or two digits separated by ";".
// Any empty parameter, third digit, other byte or seventh parameter makes
// the whole sequence ignored.
[[nodiscard]] std::optional<SgrList> sgrList(Parameters p);

// True when the parameter bytes are exactly the given text.
[[nodiscard]] bool parametersAre(Parameters p, std::span<const uint8_t> text);

}  // namespace terminal
