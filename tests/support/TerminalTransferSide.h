#pragma once
// The terminal's side of a transfer built on a machine, as the transfer
// windows have it: the toolkit pieces the status panel draws with, the
// serial driver and its queues installed on a port, the window's two file
// fields and the engine launch with its host service and StatusCallback.
// The panel is drawn on the graphics screen, ready for reports.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "pc/Machine.h"
#include "pc/ScreenCapture.h"
#include "serial/SerialPort.h"
#include "transfer/EngineLaunch.h"
#include "transfer/StatusPanel.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/Pointer.h"
#include "ui/ToolkitPlatform.h"

namespace kavro::test {

class TerminalTransferSide {
public:
    // `programLine` also sets the line's rate and framing, as a call needs;
    // `clockRefresh` runs where the terminal refreshes its status-line clock.
    TerminalTransferSide(
        pc::Machine& machine, const serial::PortSetup& setup, bool programLine,
        transfer::TransferSignals& signals, std::string enginePath,
        std::function<void()> clockRefresh = [] {})
        : m_machine(machine),
          m_platform(machine),
          m_display(machine.vga()),
          m_pointer(m_platform),
          m_panel(m_display),
          m_lines(machine.ports()),
          m_rx(m_lines, machine.cpu()),
          m_tx(m_lines),
          m_port(std::make_unique<serial::SerialPort>(machine.cpu(), machine.ports(), m_lines, m_rx,
                                                      m_tx)) {
        m_port->installPort(setup);
        if (programLine) {
            m_port->programLine(setup);
        }
        machine.setVideoMode(pc::VideoMode::Graphics640x480);
        m_display.setFont(ui::ownFont());
        m_panel.draw();
        m_launch = std::make_unique<transfer::EngineLaunch>(
            transfer::EngineParts{machine, *m_port, m_rx, m_tx, m_lines,
                                  std::move(enginePath)},
            transfer::StatusTargets{m_panel, m_pointer, m_uploadFile, m_downloadFile,
                                    std::move(clockRefresh)},
            signals);
    }
    ~TerminalTransferSide() {
        // The launch refers to the port, and the port removes its handler.
        m_launch.reset();
        m_port.reset();
    }
    TerminalTransferSide(const TerminalTransferSide&) = delete;
    TerminalTransferSide& operator=(const TerminalTransferSide&) = delete;

    transfer::EngineLaunch& launch() { return *m_launch; }
    transfer::StatusPanel& panel() { return m_panel; }
    serial::RxQueue& rx() { return m_rx; }
    std::array<uint8_t, 12>& uploadFile() { return m_uploadFile; }
    std::array<uint8_t, 12>& downloadFile() { return m_downloadFile; }

    // Text on the screen as a person reads it: `length` cells from column
    // `col` of the character row whose top is pixel row `y`.
    std::string screenText(int y, int col, int length) {
        pc::IndexedFrame frame;
        m_machine.vga().render(frame, false);
        return pc::readText(frame, y, col, length);
    }

private:
    pc::Machine& m_machine;
    ui::MachinePlatform m_platform;
    ui::Display m_display;
    ui::Pointer m_pointer;
    transfer::StatusPanel m_panel;
    serial::FlowControl m_lines;
    serial::RxQueue m_rx;
    serial::TxQueue m_tx;
    std::unique_ptr<serial::SerialPort> m_port;
    std::array<uint8_t, 12> m_uploadFile{};
    std::array<uint8_t, 12> m_downloadFile{};
    std::unique_ptr<transfer::EngineLaunch> m_launch;
};

}  // namespace kavro::test
