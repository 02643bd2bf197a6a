/*
 * Takes apart the information block of an offered file in one forward pass: name, size, then time.
 * Each field starts where the one before it stopped, so the order of the steps matters, and a
 * block that ends early leaves the later fields at their defaults.
 */
#include "ZmodemFileInfo.h"

#include <algorithm>

#include "pc/Ascii.h"

namespace engine {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\' || c == ':';
}

}  // namespace

std::string receivedName(std::string_view remoteName) {
    // "dir/sub\a.txt" becomes "A.TXT"; "dir/" leaves an empty name, which isUsableName refuses.
    const size_t last = remoteName.find_last_of("/\\:");
    if (last != std::string_view::npos) {
        remoteName.remove_prefix(last + 1);
    }
    return pc::asciiUpper(remoteName);
}

bool isUsableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= ReceivedNameMaxBytes &&
           std::none_of(name.begin(), name.end(), isSeparator);
}

OfferedFile parseFileInformation(std::span<const uint8_t> info) {
    const std::string_view text(reinterpret_cast<const char*>(info.data()), info.size());
    OfferedFile file;
    // Without a NUL, find gives npos and the whole block is the name; the next position then lies
    // past the end and the size stays 0.
    const size_t nameEnd = std::min(text.find('\0'), text.size());
    file.name = receivedName(text.substr(0, nameEnd));
    file.nameUsable = isUsableName(file.name);

    size_t at = nameEnd + 1;
    uint64_t size = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // Clamping at each digit keeps the product far below the 64-bit limit, however many digits
        // arrive.
        size = std::min<uint64_t>(size * 10 + static_cast<uint64_t>(text[at] - '0'), UINT32_MAX);
    }
    file.size = static_cast<uint32_t>(size);

    if (at >= text.size() || text[at] != ' ') {
        return file;
    }
    ++at;
    uint64_t seconds = 0;
    bool anyDigit = false;
    // Past 2107 a DOS date is clamped anyway, so the sum stops growing there.
    constexpr uint64_t secondsCap = uint64_t{1} << 40;
    // Octal: "17" gives 1 * 8 + 7 = 15, and an 8 or 9 ends the number.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '7'; ++at) {
        seconds =
            std::min<uint64_t>(seconds * 8 + static_cast<uint64_t>(text[at] - '0'), secondsCap);
        anyDigit = true;
    }
    // A sender that does not know the time sends none or 0.
    if (anyDigit && seconds != 0) {
        file.modified = seconds;
    }
    return file;
}

}  // namespace engine
