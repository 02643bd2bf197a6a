#pragma once
// Print screen: the Print Screen key (INT 05h) prints the characters of the
// terminal screen buffer on the first printer, whatever the screen shows at
// that moment. The printer's status is not looked at.

#include <array>
#include <cstdint>
#include <functional>

#include "pc/Cpu.h"
#include "terminal/TerminalScreen.h"

namespace session {

inline constexpr uint8_t PrintScreenVector = 0x05;
inline constexpr size_t PrintedLineBytes = terminal::ScreenColumns + 2;
inline constexpr size_t PrintedScreenBytes = terminal::ScreenRows * PrintedLineBytes;

// The bytes printed: 24 lines of 80 characters (an empty cell, NUL, as a
// space), each ended by CR LF.
[[nodiscard]] std::array<uint8_t, PrintedScreenBytes> printedScreen(
    const terminal::TerminalScreen& screen);

class PrintScreen {
public:
    // print: one byte to printer 0 (INT 17h function 00h).
    PrintScreen(const terminal::TerminalScreen& screen, std::function<void(uint8_t)> print);

    // Installs the handler, keeping the vector it replaces; restore puts
    // that one back (at exit and while a DOS shell runs).
    void install(pc::Cpu& cpu);
    void restore(pc::Cpu& cpu);

    void printScreen() const;

private:
    const terminal::TerminalScreen& m_screen;
    std::function<void(uint8_t)> m_print;
    pc::InterruptHandler m_saved;
    bool m_installed = false;
};

}  // namespace session
