// kavro: the terminal program.

#include <memory>

#include "core/Kavro.h"
#include "pc/Program.h"

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "KAVRO", [](pc::Machine& machine, const std::string& commandTail) {
        // The program's modules hold their tables in place (the phone book
        // alone is 52 KB): on the heap, not on the stack.
        auto program = std::make_unique<core::Kavro>(machine, commandTail);
        return program->run();
    });
}
