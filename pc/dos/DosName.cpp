#include "pc/dos/DosName.h"

#include <utility>
#include <vector>

#include "pc/Ascii.h"

namespace pc::dos {

namespace {

bool isForbidden(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
        return true;
    }
    switch (c) {
        case '"':
        case '*':
        case '?':
        case '<':
        case '>':
        case '|':
        case ':':
        case '/':
        case '\\':
            return true;
        default:
            return false;
    }
}

// Table matcher: after row i, next[j] tells whether pattern[i..] matches
// name[j..]. Quadratic in the worst case, where backtracking on each * would
// be exponential.
bool matchWhole(std::string_view pattern, std::string_view name) {
    const size_t n = name.size();
    std::vector<char> next(n + 1, 0);
    std::vector<char> row(n + 1, 0);
    next[n] = 1;  // the empty pattern matches only the empty rest
    for (size_t i = pattern.size(); i-- > 0;) {
        const char p = pattern[i];
        for (size_t j = n + 1; j-- > 0;) {
            const bool atEnd = j == n;
            if (p == '*') {
                row[j] = next[j] || (!atEnd && row[j + 1]);
            } else if (p == '?') {
                // At the end of a name part ? matches nothing.
                row[j] = (atEnd || name[j] == '.') ? next[j] : next[j + 1];
            } else {
                row[j] = !atEnd && asciiUpper(p) == asciiUpper(name[j]) && next[j + 1];
            }
        }
        std::swap(row, next);
    }
    return next[0] != 0;
}

}  // namespace

bool isValidComponent(std::string_view name) {
    if (name.empty() || name.size() > MaxComponentBytes) {
        return false;
    }
    if (name.find_first_not_of('.') == std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        if (isForbidden(c)) {
            return false;
        }
    }
    return true;
}

bool hasWildcards(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) {
            return false;
        }
    }
    return true;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") {
        return true;
    }
    if (pattern.size() > 1 && pattern.back() == '.') {
        // "NAME." asks for a name without an extension.
        return name.find('.') == std::string_view::npos &&
               matchWhole(pattern.substr(0, pattern.size() - 1), name);
    }
    return matchWhole(pattern, name);
}

}  // namespace pc::dos
