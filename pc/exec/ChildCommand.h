#pragma once
// What DOS function 4Bh is asked to run, as a host command: the command
// tail in DOS form (a length byte, up to 126 characters, a carriage return)
// and whether the program is the command interpreter (COMSPEC).
//
//   interpreter, tail "/C command"  -> Command: `interpreter -c command`,
//                                      no console interaction
//   interpreter, any other tail     -> Console: the interpreter in a pty,
//                                      the tail's words as arguments
//   any other program               -> Console, the tail's words as arguments

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc::exec {

enum class ChildKind : uint8_t { Console, Command };

struct ChildCommand {
    ChildKind kind = ChildKind::Console;
    std::vector<std::string> argv;
    bool operator==(const ChildCommand&) const = default;
};

// The tail's characters: at most the length byte's count (126 at most, and
// no more than the bytes given), up to a carriage return.
std::string tailText(std::span<const uint8_t> dosTail);

ChildCommand childCommand(const std::string& program, bool interpreter, std::string_view tail);

}  // namespace pc::exec
