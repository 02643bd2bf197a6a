#pragma once
// Runs one child program of DOS function 4Bh to its end while the machine
// keeps servicing its host: events pumped, frames presented, the script
// stepping. Console children run in a pty shown through a TextConsole, with
// the window's keys going to them; command children get the lent serial line
// (or nothing) as standard input and output, and their standard error is
// shown on the console. A child that turns out to be a program of the
// virtual PC keeps the screen as it was and gets the window's keys over its
// channel.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/Dos.h"
#include "pc/exec/ChildCommand.h"

namespace pc {
class Machine;
namespace serial {
class Uart;
}
}  // namespace pc

namespace pc::exec {

struct ExecRequest {
    ChildCommand command;
    std::filesystem::path directory;
    // Variables set for the child over the host environment ("NAME=value").
    std::vector<std::string> environment;
    // The port whose line a command child, or a child of the virtual PC,
    // gets; null for none.
    serial::Uart* line = nullptr;
    // Offer the child the channel of a program of the virtual PC
    // (VirtualPcChild): until it answers, or shows console output, or a
    // moment has passed, the screen is left as it is.
    bool offerChannel = false;
};

struct ChildResult {
    DosError error = DosError::None;  // the child could not start
    uint16_t returnCode = 0;          // as function 4Dh gives it
};

ChildResult runChild(Machine& machine, const ExecRequest& request);

}  // namespace pc::exec
