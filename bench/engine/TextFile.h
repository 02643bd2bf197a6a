#pragma once
// A deterministic text file as BBS file areas hold them (read-me files,
// bulletins, lists): English words and punctuation in lines of up to 72
// characters ending in CR LF. Nothing in it needs ZMODEM's escaping but a CR
// after an '@', which it does not contain.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace engine::bench {

inline std::vector<uint8_t> makeTextFile(size_t bytes, uint32_t seed = 20) {
    static constexpr const char* Words[] = {
        "the",    "of",       "and",     "files",     "to",      "in",      "BBS",  "is",
        "for",    "download", "upload",  "message",   "area",    "sysop",   "node", "call",
        "modem",  "baud",     "new",     "archive",   "program", "version", "you",  "with",
        "this",   "that",     "board",   "system",    "users",   "please",  "read", "before",
        "weekly", "network",  "mail",    "echo",      "door",    "games",   "time", "online",
        "left",   "ratio",    "upgrade", "shareware", "zip",     "utility", "from", "all"};
    static constexpr const char* Endings[] = {" ", " ", " ", " ", " ", ", ", ". ", "; ", " - "};
    std::minstd_rand random(seed);
    std::vector<uint8_t> text;
    text.reserve(bytes);
    size_t column = 0;
    while (text.size() < bytes) {
        const char* word = Words[random() % std::size(Words)];
        const char* ending = Endings[random() % std::size(Endings)];
        size_t length = 0;
        while (word[length] != '\0') {
            ++length;
        }
        if (column + length + 3 > 72) {
            text.push_back('\r');
            text.push_back('\n');
            column = 0;
        }
        for (const char* c = word; *c != '\0'; ++c) {
            text.push_back(static_cast<uint8_t>(*c));
        }
        for (const char* c = ending; *c != '\0'; ++c) {
            text.push_back(static_cast<uint8_t>(*c));
        }
        column += length + 3;
    }
    text.resize(bytes);
    return text;
}

}  // namespace engine::bench
