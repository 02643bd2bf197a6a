#pragma once
// How a run ends early: Machine::terminate (DOS function 4Ch) and the script
// runner's "end" and failures unwind the program's stack to runProgram with
// this. Nothing outside pc/ catches it.

namespace pc::detail {

struct ProgramEnd {
    enum class Reason : unsigned char { Exit, ScriptEnd, ScriptFailed };
    int exitCode = 0;
    Reason reason = Reason::Exit;
};

}  // namespace pc::detail
