/*
 * Turns the counted command tail of a DOS program start into the argument list of a host program.
 * tailText cuts the text out of the raw bytes, and childCommand chooses between a single command
 * line for an interpreter and a program with separate words.
 */
#include "pc/exec/ChildCommand.h"

#include <algorithm>

namespace pc::exec {

namespace {

constexpr size_t TailLimit = 126;

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    for (;;) {
        text = trimLeft(text);
        if (text.empty()) {
            return out;
        }
        const auto end =
            static_cast<size_t>(std::find_if(text.begin(), text.end(), blank) - text.begin());
        out.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
}

}  // namespace

std::string tailText(std::span<const uint8_t> dosTail) {
    if (dosTail.empty()) {
        return {};
    }
    // The count byte is held to TailLimit and to the bytes present: a count of 200 in a span of 11
    // bytes gives 10.
    const size_t length =
        std::min({static_cast<size_t>(dosTail[0]), TailLimit, dosTail.size() - 1});
    std::string text(reinterpret_cast<const char*>(dosTail.data() + 1), length);
    // A carriage return ends the text even when the count runs past it.
    if (const size_t cr = text.find('\r'); cr != std::string::npos) {
        text.resize(cr);
    }
    return text;
}

ChildCommand childCommand(const std::string& program, bool interpreter, std::string_view tail) {
    const std::string_view rest = trimLeft(tail);
    // After /C the rest stays one string, inner spaces included, because -c takes the command as a
    // single argument.
    if (interpreter && rest.size() >= 2 && rest[0] == '/' && (rest[1] == 'C' || rest[1] == 'c')) {
        return {ChildKind::Command, {program, "-c", std::string(trimLeft(rest.substr(2)))}};
    }
    ChildCommand command{ChildKind::Console, {program}};
    for (std::string& word : words(tail)) {
        command.argv.push_back(std::move(word));
    }
    return command;
}

}  // namespace pc::exec
