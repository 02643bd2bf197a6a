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

// One pass over the bytes: colours come with nearly every word of text.
std::optional<SgrList> sgrList(Parameters p) {
    SgrList list;
    uint8_t value = 0;
    size_t digits = 0;
    for (const uint8_t byte : p) {
        if (byte == Separator) {
            // An empty parameter, or a seventh to follow.
            if (digits == 0 || list.count == MaxSgrParameters)
                return std::nullopt;
            list.values[list.count++] = value;
            value = 0;
            digits = 0;
        } else if (isDigit(byte) && digits < MaxDigits) {
            value = static_cast<uint8_t>(value * 10 + (byte - '0'));
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || list.count == MaxSgrParameters)
        return std::nullopt;
    list.values[list.count++] = value;
    return list;
}

bool parametersAre(Parameters p, std::span<const uint8_t> text) {
    return std::equal(p.begin(), p.end(), text.begin(), text.end());
}

}  // namespace terminal
