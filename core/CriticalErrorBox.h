#pragma once
// The program's INT 24h handler: DOS calls it when a disk operation meets a
// critical error (write-protected medium, drive not ready, ...). It shows
// the error in a box over the middle of the screen and lets the user choose
// "Retry" (DOS repeats the operation) or "Abort" (the DOS call fails and
// its caller reports the failure its own way). The program never ends from
// here. While the box is up the terminal is not fed, so the handler never
// re-enters DOS file functions.

#include <cstdint>
#include <string_view>

#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "ui/Toolkit.h"

namespace core {

inline constexpr size_t CriticalTextLength = 22;

// The text for a critical-error code (DI low byte), blank-padded to 22
// characters. Codes above 12 have no text of their own and read as a
// general failure.
[[nodiscard]] std::string_view criticalErrorText(uint8_t code);

class CriticalErrorBox {
public:
    explicit CriticalErrorBox(ui::Toolkit& toolkit) : m_toolkit(toolkit) {}

    // Shows the box for the code and returns the user's answer: Retry or
    // Fail.
    [[nodiscard]] pc::CriticalAnswer ask(uint8_t code);

    // The INT 24h entry: reads the code from DI, answers in AL.
    void onInterrupt(pc::Registers& regs);

    // Puts the handler on INT 24h, keeping the vector found there;
    // restore() puts that one back.
    void install(pc::Cpu& cpu);
    void restore(pc::Cpu& cpu);

private:
    ui::Toolkit& m_toolkit;
    pc::InterruptHandler m_saved;
    bool m_installed = false;
};

}  // namespace core
