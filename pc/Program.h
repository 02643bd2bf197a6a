#pragma once
// Program entry on the virtual PC. main() of kavro and KAVRO.OVL is
//
//     int main(int argc, char** argv) { return pc::runProgram(argc, argv, "KAVRO", run); }
//
// runProgram reads the platform configuration (a file beside the program,
// overridable by --pc-* options, which never reach the DOS command tail),
// builds the Machine with a window or headless host, calls the program with
// the DOS command tail, and returns its exit code (Machine::terminate ends up
// here too).

#include <functional>
#include <string>
#include <string_view>

namespace pc {

class Machine;

// The DOS-visible command tail: the program's own arguments only, as one
// string (without the leading length byte), e.g. "/W".
using ProgramMain = std::function<int(Machine& machine, const std::string& commandTail)>;

// Whether one run at a time may use a program folder. With Exclusive a
// second run on a folder that a run is using is not started (exit code 2).
enum class FolderUse : unsigned char { Shared, Exclusive };

int runProgram(int argc, char** argv, std::string_view dosName, const ProgramMain& program,
               FolderUse folderUse = FolderUse::Shared);

}  // namespace pc
