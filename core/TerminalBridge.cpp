#include "core/TerminalBridge.h"

#include "core/MainLoop.h"
#include "serial/RxQueue.h"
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

void TerminalBridge::showLineSettings() {
    m_terminal.showLineSettings(m_port.lineSettings());
}

void TerminalBridge::setLogging(bool on) {
    m_logging = on;
    updateWatching();
}

// The log and a match in progress need every byte; otherwise text takes
// the fast path, and only CAN, which is never text, and the first
// characters of the Autostart Strings, at which that path stops, reach the
// matcher.
void TerminalBridge::updateWatching() {
    setWatchesBytes(m_logging || m_matcher.matching());
}

void TerminalBridge::buildMatchStrings(const config::ConfigRecord& record) {
    const auto autostart = [&record](const config::ConfigField& protocol) {
        return record.field(protocol).subspan(config::ProtocolField::Autostart.offset,
                                              config::ProtocolField::Autostart.size);
    };
    m_matcher.buildMatchStrings(autostart(config::Field::Protocol1),
                                autostart(config::Field::Protocol2));
    setTextStops(m_matcher.firstCharacters());
    updateWatching();
}

void TerminalBridge::resetAutostart() {
    m_matcher.reset();
    updateWatching();
}

terminal::AutostartAnswer TerminalBridge::autostartByte(uint8_t byte) {
    if (m_startingAutostart) {
        return terminal::AutostartAnswer::HandedBack;
    }
    const transfer::AutostartStep step = m_matcher.offer(byte);
    updateWatching();
    if (step.action == transfer::AutostartAction::HandedBack) {
        return terminal::AutostartAnswer::HandedBack;
    }
    m_terminal.putChar(byte);
    if (step.action == transfer::AutostartAction::ExternalDownload) {
        if (m_autostart.externalDownload) {
            m_autostart.externalDownload(step.selector);
        }
    } else if (step.action == transfer::AutostartAction::ZmodemDownload) {
        zmodemAutostart();
    }
    return terminal::AutostartAnswer::Consumed;
}

// The rest of the sender's start line is shown up to its CR, then the
// download window takes over the line. A line that never ends gives up
// waiting after a while and opens the window all the same.
void TerminalBridge::zmodemAutostart() {
    m_terminal.hideCursor();
    if (m_rx != nullptr) {
        m_startingAutostart = true;
        const auto until = m_platform.clock().elapsed() + ZmodemLineWait;
        while (m_platform.clock().elapsed() < until) {
            if (m_rx->count() == 0) {
                m_platform.sleepFor(std::chrono::milliseconds(1));
                continue;
            }
            const uint8_t byte = m_rx->get();
            m_terminal.feed(byte);
            if (byte == terminal::CarriageReturn) {
                break;
            }
        }
        m_startingAutostart = false;
        m_terminal.flushDrawing();
    }
    if (m_autostart.zmodemDownload) {
        m_autostart.zmodemDownload();
    }
}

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

uint16_t TerminalBridge::txQueueCount() {
    return m_tx.count();
}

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

// Bytes still waiting are fed one a pass, so the loop comes back at once;
// otherwise only the blink and the online time move by time.
uint32_t TerminalBridge::quietTicks(uint32_t biosTicks) const {
    if (m_loop != nullptr && m_loop->receivedWaiting()) {
        return 0;
    }
    return m_terminal.quietTicks(biosTicks);
}

}  // namespace core
