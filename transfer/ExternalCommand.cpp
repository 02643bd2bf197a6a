#include "transfer/ExternalCommand.h"

#include <array>

namespace transfer {
namespace {

constexpr std::array<std::string_view, 9> BaudTexts = {"300",   "1200",  "2400",  "4800",  "9600",
                                                       "19200", "38400", "57600", "115200"};

bool safeCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-' || c == '/' || c == '\\' || c == ':';
}

// Without trailing blanks and NULs, as the fields are stored.
std::string_view trimmed(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) {
        --n;
    }
    return text.substr(0, n);
}

}  // namespace

std::string_view baudText(uint8_t choice) {
    return choice >= 1 && choice <= BaudTexts.size() ? BaudTexts[choice - 1] : std::string_view{};
}

std::string shellWord(std::string_view value) {
    bool plain = true;
    for (char c : value) {
        plain = plain && safeCharacter(c);
    }
    if (plain) {
        return std::string(value);
    }
    // Inside single quotes the shell gives every character its own meaning
    // up to the next quote; a quote itself is closed, escaped and reopened.
    std::string word = "'";
    for (char c : value) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

std::string expandCommand(std::span<const uint8_t> commandTemplate, const CommandValues& values) {
    std::string out;
    for (size_t i = 0; i < commandTemplate.size(); ++i) {
        const char c = static_cast<char>(commandTemplate[i]);
        if (c != '*') {
            out += c;
            continue;
        }
        if (i + 1 == commandTemplate.size()) {
            break;  // a '*' with nothing after it in the field
        }
        const char next = static_cast<char>(commandTemplate[++i]);
        switch (next) {
            case 'P':
                out += static_cast<char>('0' + values.port);
                break;
            case 'B':
                out += baudText(values.baudChoice);
                break;
            case 'D':
                out += shellWord(trimmed(values.directory));
                break;
            case 'F':
                out += shellWord(trimmed(values.fileName));
                break;
            default:
                out += next;
                break;
        }
    }
    // A cut keeps a prefix: every character keeps the quoting it had in the
    // whole command, and an opened quote left unclosed is a shell error
    // that runs nothing.
    if (out.size() > CommandBufferSize) {
        out.resize(CommandBufferSize);
    }
    return out;
}

std::vector<uint8_t> commandTail(std::string_view command) {
    const std::string_view body = trimmed(command.substr(0, CommandBufferSize));
    std::vector<uint8_t> tail;
    tail.reserve(body.size() + 4);
    tail.push_back(static_cast<uint8_t>(body.size() + 2));
    tail.push_back('/');
    tail.push_back('C');
    tail.insert(tail.end(), body.begin(), body.end());
    tail.push_back('\r');
    return tail;
}

}  // namespace transfer
