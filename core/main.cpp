// kavro: the terminal program.

#include "core/Kavro.h"
#include "pc/Program.h"

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "KAVRO", [](pc::Machine& machine, const std::string& commandTail) {
        core::Kavro program(machine, commandTail);
        return program.run();
    });
}
