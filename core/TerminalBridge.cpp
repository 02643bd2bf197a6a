#include "core/TerminalBridge.h"

#include "core/MainLoop.h"
#include "serial/SerialPort.h"
#include "serial/TxQueue.h"
#include "session/LogFile.h"
#include "session/ScrollBack.h"

namespace core {

TerminalBridge::TerminalBridge(terminal::Terminal& terminal, ui::ToolkitPlatform& platform,
                               ui::TerminalLive& terminalLive, const serial::TxQueue& tx,
                               serial::SerialPort& port)
    : m_terminal(terminal),
      m_platform(platform),
      m_terminalLive(terminalLive),
      m_tx(tx),
      m_port(port) {
    // Nothing logs or matches the received bytes yet.
    setWatchesBytes(false);
}

void TerminalBridge::showLineSettings() { m_terminal.showLineSettings(m_port.lineSettings()); }

void TerminalBridge::setLogging(bool on) { setWatchesBytes(on); }

void TerminalBridge::logByte(uint8_t byte) {
    if (m_log != nullptr && m_log->isOpen()) {
        m_log->logByte(byte);
    }
}

void TerminalBridge::storeLine(terminal::ScreenLine line) {
    if (m_scrollBack != nullptr) {
        m_scrollBack->pushLine(line);
    }
}

void TerminalBridge::storeScreen(const terminal::TerminalScreen& screen) {
    if (m_scrollBack != nullptr) {
        m_scrollBack->pushScreen(screen);
    }
}

uint16_t TerminalBridge::txQueueCount() { return m_tx.count(); }

void TerminalBridge::sendModemString(std::span<const uint8_t> bytes) {
    if (m_loop != nullptr) {
        m_loop->sendModemString(bytes);
    }
}

void TerminalBridge::runningPause() {
    const auto until = m_platform.clock().elapsed() + AnimationPause;
    while (m_platform.clock().elapsed() < until) {
        keepTerminalRunning();
        // Received text keeps flowing at full speed; only an idle line waits.
        if (m_loop == nullptr || !m_loop->receivedWaiting()) {
            m_platform.sleepFor(std::chrono::milliseconds(2));
        }
    }
}

void TerminalBridge::keepTerminalRunning() {
    if (m_loop == nullptr) {
        return;
    }
    m_loop->feedOneReceived();
    m_terminal.blinkStep();
}

}  // namespace core
