/*
 * Copies the terminal screen into a fixed block of text lines and passes it byte by byte to a
 * print callback, on a direct call or from an interrupt handler.
 */
#include "session/PrintScreen.h"

namespace session {

std::array<uint8_t, PrintedScreenBytes> printedScreen(const terminal::TerminalScreen& screen) {
    std::array<uint8_t, PrintedScreenBytes> bytes{};
    size_t at = 0;
    for (int row = 0; row < terminal::ScreenRows; ++row) {
        for (const terminal::ScreenCell cell : screen.line(row)) {
            bytes[at++] = cell.character == 0 ? uint8_t{' '} : cell.character;
        }
        bytes[at++] = 0x0D;
        bytes[at++] = 0x0A;
    }
    return bytes;
}

PrintScreen::PrintScreen(const terminal::TerminalScreen& screen, std::function<void(uint8_t)> print)
    : m_screen(screen), m_print(std::move(print)) {}

void PrintScreen::install(pc::Cpu& cpu) {
    // A second install would save this object's own handler as the old vector, and restore could
    // no longer bring back the earlier one.
    if (m_installed) {
        return;
    }
    m_saved = cpu.getVector(PrintScreenVector);
    // The handler captures this, so the object must outlive its installation.
    cpu.setVector(PrintScreenVector, [this](pc::Registers& regs) {
        // An interrupt handler leaves every register as it found it.
        const pc::Registers saved = regs;
        printScreen();
        regs = saved;
    });
    m_installed = true;
}

void PrintScreen::restore(pc::Cpu& cpu) {
    if (!m_installed) {
        return;
    }
    cpu.setVector(PrintScreenVector, m_saved);
    m_installed = false;
}

void PrintScreen::printScreen() const {
    for (const uint8_t byte : printedScreen(m_screen)) {
        m_print(byte);
    }
}

}  // namespace session
