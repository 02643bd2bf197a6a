#pragma once
// The DOS command tail split into words: at most 5 words of at most 80
// characters; anything beyond is ignored.

#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr size_t MaxCommandWords = 5;
inline constexpr size_t MaxWordLength = 80;

[[nodiscard]] std::vector<std::string> splitCommandTail(std::string_view tail);
// "/W" or "/w" as the whole first word: a working mouse without a drawn pointer.
[[nodiscard]] bool hidePointerOption(const std::vector<std::string>& words);

}  // namespace core
