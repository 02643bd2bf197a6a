#include "terminal/EscapeParameters.h"

#include <algorithm>
#include <array>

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
// end; a field is written to the list at every byte and kept by the
// separator that ends it.
std::optional<SgrList> sgrList(Parameters p) {
    // Room for a field per byte, so that no count of separators can write
    // outside; more than six fields are refused below.
    constexpr size_t Room = 32;
    if (p.size() >= Room)
        return std::nullopt;
    std::array<uint8_t, Room> fields{};
    unsigned count = 0;
    unsigned value = 0;
    unsigned digits = 0;
    bool bad = false;
    for (const uint8_t byte : p) {
        const unsigned digit = static_cast<unsigned>(byte) - '0';
        const bool isDigit = digit < 10;
        const bool isSeparator = byte == Separator;
        bad |= !isDigit && !isSeparator;
        bad |= isSeparator && digits == 0;       // an empty parameter
        bad |= isDigit && digits == MaxDigits;   // a third digit
        fields[count] = static_cast<uint8_t>(value);
        count += isSeparator ? 1u : 0u;
        value = isSeparator ? 0 : (value * 10 + digit) & 0xFF;
        digits = isSeparator ? 0 : digits + 1;
    }
    bad |= digits == 0;
    fields[count++] = static_cast<uint8_t>(value);
    if (bad || count > MaxSgrParameters)
        return std::nullopt;
    SgrList list;
    std::copy_n(fields.begin(), MaxSgrParameters, list.values.begin());
    list.count = static_cast<uint8_t>(count);
    return list;
}

bool parametersAre(Parameters p, std::span<const uint8_t> text) {
    return std::equal(p.begin(), p.end(), text.begin(), text.end());
}

}  // namespace terminal
