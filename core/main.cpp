// kavro: the terminal program.

#include <memory>

#include "core/Kavro.h"
#include "pc/Program.h"

int main(int argc, char** argv) {
    return pc::runProgram(
        argc, argv, "KAVRO",
        [](pc::Machine& machine, const std::string& commandTail) {
            // One object for the whole run, with every module's tables in it.
            auto program = std::make_unique<core::Kavro>(machine, commandTail);
            return program->run();
        },
        pc::FolderUse::Exclusive);
}
