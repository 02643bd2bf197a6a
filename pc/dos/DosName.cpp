#include "pc/dos/DosName.h"

namespace pc::dos {

namespace {

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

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

// Recursive matcher over the remaining pattern and name; patterns are short
// (one component), so the backtracking on * stays small.
bool matchFrom(std::string_view pattern, std::string_view name) {
    while (!pattern.empty()) {
        const char p = pattern.front();
        if (p == '*') {
            pattern.remove_prefix(1);
            if (pattern.empty()) {
                return true;
            }
            for (size_t skip = 0; skip <= name.size(); ++skip) {
                if (matchFrom(pattern, name.substr(skip))) {
                    return true;
                }
            }
            return false;
        }
        if (p == '?') {
            pattern.remove_prefix(1);
            if (name.empty() || name.front() == '.') {
                // At the end of a name part ? matches nothing.
                continue;
            }
            name.remove_prefix(1);
            continue;
        }
        if (name.empty() || foldCase(p) != foldCase(name.front())) {
            return false;
        }
        pattern.remove_prefix(1);
        name.remove_prefix(1);
    }
    return name.empty();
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
        if (foldCase(a[i]) != foldCase(b[i])) {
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
               matchFrom(pattern.substr(0, pattern.size() - 1), name);
    }
    return matchFrom(pattern, name);
}

}  // namespace pc::dos
