/*
 * Runs the command interpreter as a child and brings the program back afterwards. Both entries,
 * interactive and with a command tail, go through run(), which gives up the screen, vectors and
 * memory blocks in that order, starts the child and then takes them back. The memory blocks must
 * return before the screen is rebuilt; if they cannot, the run ends through the memoryError
 * callback instead.
 */
#include "core/DosShell.h"

#include <algorithm>
#include <array>

#include "pc/Machine.h"

namespace core {
namespace {

constexpr uint8_t CtrlCVector = 0x23;
constexpr size_t EnvironmentSearched = 2048;
constexpr std::string_view ComspecName = "COMSPEC=";
// An interactive run's tail: no text, the CR alone.
constexpr std::array<uint8_t, 2> EmptyTail{0, '\r'};

constexpr uint16_t SequencerIndex = 0x3C4;
constexpr uint16_t SequencerData = 0x3C5;
constexpr uint8_t ClockingMode = 1;
constexpr uint8_t ScreenOff = 0x20;

}  // namespace

// The name must lie wholly in the searched part, but the value may run on to the end of the block.
// From "COMSPEC=C:\COMMAND.COM" and its NUL the result is "C:\COMMAND.COM".
std::string comspecOf(std::span<const uint8_t> environment) {
    const auto searched = environment.first(std::min(environment.size(), EnvironmentSearched));
    const auto found =
        std::search(searched.begin(), searched.end(), ComspecName.begin(), ComspecName.end());
    if (found == searched.end()) {
        return {};
    }
    const auto value = found + static_cast<std::ptrdiff_t>(ComspecName.size());
    return {value, std::find(value, environment.end(), uint8_t{0})};
}

void DosShell::runShell() {
    run(EmptyTail, true);
}

void DosShell::runCommand(std::span<const uint8_t> tail) {
    run(tail, false);
}

void DosShell::run(std::span<const uint8_t> tail, bool interactive) {
    pc::Machine& machine = m_parts.machine;
    pc::Cpu& cpu = machine.cpu();
    pc::Dos& dos = machine.dos();
    leaveScreen();
    m_parts.criticalBox.restore(cpu);
    m_parts.printScreen.restore(cpu);
    (void)m_saved.stash(dos, m_parts.memory, m_parts.xms);
    const std::string comspec = comspecOf(dos.environmentBlock());
    // Without an interpreter no child starts, yet everything given up above is still taken back
    // below.
    if (!comspec.empty()) {
        if (interactive) {
            // Function 09h ends its text at the '$'.
            machine.displayString(std::string(ShellReturnMessage) + "$");
        }
        // The child runs with the Ctrl-C handler found at start-up; the program's own, which
        // ignores the key, returns right after it.
        cpu.setVector(CtrlCVector, m_parts.savedCtrlC);
        // How the child ended is not looked at: the screen comes back either way.
        (void)machine.execute(comspec, tail);
        (void)machine.takeReturnCode();
    }
    cpu.setVector(CtrlCVector, [](pc::Registers&) {});
    switch (m_saved.restore(dos, m_parts.memory)) {
        case ShellRestore::NothingMoved:
            break;
        case ShellRestore::Restored:
            if (m_parts.blocksMoved) {
                // The owners of the blocks must look up their new addresses before anything on the
                // rebuilt screen uses them.
                m_parts.blocksMoved();
            }
            break;
        case ShellRestore::MemoryError:
            if (m_parts.memoryError) {
                m_parts.memoryError();
            }
            // Leaves the critical-error box uninstalled and the screen in text mode; the callback
            // has to deal with both.
            return;
    }
    m_parts.criticalBox.install(cpu);
    rebuildScreen();
}

void DosShell::leaveScreen() {
    // The remote is held first and released last, in rebuildScreen(), so the hold covers the whole
    // absence.
    m_parts.lines.holdRemote();
    m_parts.pointer.hidePointer();
    m_parts.terminal.flushDrawing();
    m_parts.machine.setVideoMode(pc::VideoMode::Text80x25);
}

void DosShell::rebuildScreen() {
    pc::Machine& machine = m_parts.machine;
    machine.setVideoMode(pc::VideoMode::Graphics640x480);
    m_parts.printScreen.install(machine.cpu());
    // Blanked only after the mode is set, and lit again once frame and terminal are fully drawn,
    // so the drawing is not seen piece by piece.
    setScreenOff(true);
    m_parts.mainFrame.drawMainFrame();
    if (m_parts.lines.carrier()) {
        m_parts.terminal.showOnPhone();
        m_parts.handset.stepHandsetIndicator(m_parts.display);
        m_parts.terminal.showOnline();
    }
    m_parts.terminal.repaintTerminal();
    m_parts.terminal.flushDrawing();
    setScreenOff(false);
    m_parts.pointer.initMouse(m_parts.pointerOff);
    m_parts.pointer.showPointer();
    m_parts.lines.releaseRemote();
}

// Reads the register and changes one bit, keeping the others: a mode of 0x01 becomes 0x21 when off
// and 0x01 again when on. The index must be written first, as it selects what the data port
// reaches.
void DosShell::setScreenOff(bool off) {
    pc::PortBus& ports = m_parts.machine.ports();
    ports.out8(SequencerIndex, ClockingMode);
    const uint8_t mode = ports.in8(SequencerData);
    ports.out8(SequencerData, off ? static_cast<uint8_t>(mode | ScreenOff)
                                  : static_cast<uint8_t>(mode & ~ScreenOff));
}

}  // namespace core
