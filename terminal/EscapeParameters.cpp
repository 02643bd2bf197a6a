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

std::optional<SgrList> sgrList(Parameters p) {
    SgrList list;
    size_t pos = 0;
    for (;;) {
        const size_t start = pos;
        const auto value = numberField(p, pos);
        if (!value || pos == start)
            return std::nullopt;  // bad or empty parameter
        if (list.count == MaxSgrParameters)
            return std::nullopt;
        list.values[list.count++] = static_cast<uint8_t>(*value);
        if (pos == p.size())
            return list;
        ++pos;  // the separator; another parameter must follow
    }
}

bool parametersAre(Parameters p, std::span<const uint8_t> text) {
    return std::equal(p.begin(), p.end(), text.begin(), text.end());
}

}  // namespace terminal
