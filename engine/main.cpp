// KAVRO.OVL: the ZMODEM engine, started by kavro for each transfer.

#include "engine/EngineMain.h"
#include "pc/Program.h"

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "KAVRO.OVL", [](pc::Machine& machine, const std::string&) {
        return engine::EngineMain(machine);
    });
}
