#pragma once
// The command line of an external transfer program: its 40-character
// template with the placeholders filled in, and the command tail handed to
// the command interpreter.
//
// *P is the port number (one digit), *B the line speed, *D the transfer
// directory and *F the file name; a '*' before any other character stands
// for that character, and a '*' at the end of the template for nothing. The
// interpreter is a Unix shell, and *D and *F can hold text a remote sent (a
// name reported by a ZMODEM sender), so a value holding anything but
// letters, digits and . _ - / \ : is inserted in single quotes, which the
// shell takes as one word with nothing in it run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace transfer {

inline constexpr size_t CommandBufferSize = 80;

struct CommandValues {
    uint8_t port = 1;        // 1 to 4
    uint8_t baudChoice = 3;  // 1 to 9: 300 ... 115200
    std::string_view directory;
    std::string_view fileName;
};

// The line speed of a choice as text ("300" ... "115200"); empty outside 1-9.
[[nodiscard]] std::string_view baudText(uint8_t choice);

// A value as the shell must see it to take it as one plain word: as it is
// when made only of safe characters (or empty), else single-quoted.
[[nodiscard]] std::string shellWord(std::string_view value);

// The template expanded left to right, cut at the 80-character buffer.
[[nodiscard]] std::string expandCommand(std::span<const uint8_t> commandTemplate,
                                        const CommandValues& values);

// The tail for the interpreter: a length byte (the command without its
// trailing blanks, plus 2), "/C", that command and the closing CR.
[[nodiscard]] std::vector<uint8_t> commandTail(std::string_view command);

}  // namespace transfer
