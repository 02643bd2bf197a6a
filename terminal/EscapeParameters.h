#pragma once
// Readers of the parameter bytes of the escape commands. Each takes the
// bytes between "[" and the final byte and gives the values, or nothing
// when the command is to be ignored. The rules are narrow on purpose:
// short numbers, few parameters, no defaults beyond those listed here.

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
// The values side by side in one word, the first in the lowest byte: a
// list built and read back byte by byte through memory would stall.
struct SgrList {
    uint64_t values = 0;
    uint8_t count = 0;
    uint8_t value(size_t i) const { return static_cast<uint8_t>(values >> (8 * i)); }
};
// Colours (m): one to six parameters of one or two digits separated by ";".
// Any empty parameter, third digit, other byte or seventh parameter makes
// the whole sequence ignored.
[[nodiscard]] std::optional<SgrList> sgrList(Parameters p);

// True when the parameter bytes are exactly the given text.
[[nodiscard]] bool parametersAre(Parameters p, std::span<const uint8_t> text);

}  // namespace terminal
