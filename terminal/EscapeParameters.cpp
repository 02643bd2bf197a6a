#include "terminal/EscapeParameters.h"

#include <algorithm>

#include "terminal/ScreenCell.h"

namespace terminal {

namespace {

constexpr uint8_t Separator = ';';
constexpr size_t MaxDigits = 2;

bool isDigit(uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// One field of at most two digits starting at pos and ending at the end of
// p or at a separator; pos is left on the byte that ended it.
std::optional<int> numberField(Parameters p, size_t& pos) {
    int value = 0;
    size_t digits = 0;
    while (pos < p.size() && p[pos] != Separator) {
        if (!isDigit(p[pos]) || digits == MaxDigits)
            return std::nullopt;
        value = value * 10 + (p[pos] - '0');
        ++digits;
        ++pos;
    }
    return value;
}

int firstBased(int value, int last) {
    return std::min(value > 0 ? value - 1 : 0, last);
}

}  // namespace

std::optional<int> movementCount(Parameters p) {
    if (p.size() > MaxDigits)
        return std::nullopt;
    if (p.empty())
        return 1;
    int n = 0;
    for (uint8_t byte : p) {
        if (!isDigit(byte))
            return std::nullopt;
        n = n * 10 + (byte - '0');
    }
    if (n == 0)
        return std::nullopt;
    return n;
}

std::optional<CursorTarget> cursorTarget(Parameters p) {
    size_t pos = 0;
    const auto row = numberField(p, pos);
    if (!row)
        return std::nullopt;
    CursorTarget target;
    target.row = firstBased(*row, LastRow);
    if (pos == p.size())
        return target;
    ++pos;  // the separator
    const auto column = numberField(p, pos);
    if (!column || pos != p.size())
        return std::nullopt;  // a further ";"
    target.column = firstBased(*column, LastColumn);
    return target;
}

// One pass over the bytes without a branch on what they are: colours come
// with nearly every word of text, and their digits and separators follow
// no pattern a branch could learn. Faults are gathered and judged at the
// end, and each field ended by a separator joins one word of fields, as
// masks rather than conditions.
std::optional<SgrList> sgrList(Parameters p) {
    uint64_t fields = 0;
    unsigned count = 0;
    unsigned value = 0;
    unsigned digits = 0;
    unsigned bad = 0;
    for (const uint8_t byte : p) {
        const unsigned digit = static_cast<unsigned>(byte) - '0';
        const unsigned isDigit = digit < 10 ? 1u : 0u;
        const unsigned isSeparator = byte == Separator ? 1u : 0u;
        const unsigned keep = isSeparator - 1;  // all ones unless a separator
        bad |= (isDigit | isSeparator) ^ 1u;                  // another byte
        bad |= isSeparator & (digits == 0 ? 1u : 0u);         // an empty parameter
        bad |= isDigit & (digits == MaxDigits ? 1u : 0u);     // a third digit
        // Past the eighth field the shift wraps, but seven fields are refused anyway.
        fields |= uint64_t{value & ~keep & 0xFFu} << (8 * (count & 7));
        count += isSeparator;
        value = (value * 10 + digit) & keep & 0xFFu;
        digits = (digits + 1) & keep;
    }
    bad |= digits == 0 ? 1u : 0u;
    fields |= uint64_t{value} << (8 * (count & 7));
    ++count;
    if (bad != 0 || count > MaxSgrParameters)
        return std::nullopt;
    return SgrList{fields & 0xFFFF'FFFF'FFFFu, static_cast<uint8_t>(count)};
}

bool parametersAre(Parameters p, std::span<const uint8_t> text) {
    return std::equal(p.begin(), p.end(), text.begin(), text.end());
}

}  // namespace terminal
