#pragma once
// The DOS shell: the program steps aside for a child run by the command
// interpreter named by COMSPEC, interactively ("Jump-OS", Alt-J) or with a
// command tail (an external transfer program). Around the child the remote
// is held, the screen is in text mode, the vectors found before start-up are
// back in place and the large blocks are in extended memory; afterwards the
// graphics screen is rebuilt with the display blanked, and the terminal
// takes up the bytes that arrived meanwhile.

#include <cstdint>
#include <functional>
#include <span>

#include "core/CriticalErrorBox.h"
#include "core/MemoryPlan.h"
#include "core/ShellMemory.h"
#include "core/XmsDriver.h"
#include "serial/FlowControl.h"
#include "session/PrintScreen.h"
#include "terminal/Terminal.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"
#include "ui/Pointer.h"

namespace pc {
class Machine;
}

namespace core {

// What an interactive run prints before the interpreter starts (38
// characters, no line break).
inline constexpr std::string_view ShellReturnMessage = "Type \"EXIT\" to return to KavroTerm ...";

struct DosShellParts {
    pc::Machine& machine;
    serial::FlowControl& lines;
    MemoryPlan& memory;
    const XmsEntry& xms;
    CriticalErrorBox& criticalBox;
    session::PrintScreen& printScreen;
    ui::Display& display;
    ui::MainFrame& mainFrame;
    ui::Pointer& pointer;
    ui::HandsetIndicator& handset;
    terminal::Terminal& terminal;
    const pc::InterruptHandler& savedCtrlC;  // the Ctrl-C vector found at start-up
    bool pointerOff = false;                 // the /W option
    // The blocks are back (possibly elsewhere): whoever uses them looks again.
    std::function<void()> blocksMoved;
    // The blocks could not be had again: "Memory Error" and the program's end.
    std::function<void()> memoryError;
};

class DosShell {
public:
    explicit DosShell(const DosShellParts& parts) : m_parts(parts) {}

    // The interpreter for the user, after the return message.
    void runShell();
    // The interpreter with the caller's tail (length byte, "/C" command,
    // CR); returns by itself when the command ends.
    void runCommand(std::span<const uint8_t> tail);

private:
    void run(std::span<const uint8_t> tail, bool interactive);
    void leaveScreen();
    void rebuildScreen();
    void setScreenOff(bool off);

    DosShellParts m_parts;
    ShellMemory m_saved;
};

// The COMSPEC value in an environment block (searched in its first 2048
// bytes, up to the value's NUL); empty when there is none.
[[nodiscard]] std::string comspecOf(std::span<const uint8_t> environment);

}  // namespace core
