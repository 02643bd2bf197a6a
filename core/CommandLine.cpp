/*
 * Cuts the command tail into words at blanks and tabs, and tests the first word for the pointer
 * option.
 */
#include "core/CommandLine.h"

namespace core {

std::vector<std::string> splitCommandTail(std::string_view tail) {
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < MaxCommandWords) {
        at = tail.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            break;
        }
        const size_t end = std::min(tail.find_first_of(" \t", at), tail.size());
        // An overlong word is cut, but the search goes on from its real end, so its rest never
        // becomes another word.
        words.emplace_back(tail.substr(at, std::min(end - at, MaxWordLength)));
        at = end;
    }
    return words;
}

bool hidePointerOption(const std::vector<std::string>& words) {
    return !words.empty() && (words.front() == "/W" || words.front() == "/w");
}

}  // namespace core
