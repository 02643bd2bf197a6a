#include "core/MainLoop.h"

#include <algorithm>
#include <chrono>

#include "serial/DriverRegisters.h"
#include "serial/FlowControl.h"
#include "serial/PortSetup.h"

namespace core {

MainLoop::MainLoop(const MainLoopParts& parts)
    : m_parts(parts), m_modemString{parts.tx,           parts.rx,
                                    parts.lines,        parts.platform.clock(),
                                    parts.terminalLive, *this} {}

void MainLoop::runMainLoop() {
    while (!m_exitRequested) {
        runPass();
    }
}

void MainLoop::runPass() {
    const bool busy = m_parts.rx.waiting();
    // A pass that finds bytes waiting feeds one, and the byte hides the
    // cursor and restarts the blink: showing the mark first would only draw
    // and erase it again for every byte of a burst. The blink steps once
    // the queue is empty, as it always did then.
    const bool feeds = busy && m_parts.lines.portAddress() != 0;
    m_blinkTicks.reset();
    if (!feeds) {
        const uint32_t ticks = m_parts.platform.clock().biosTicks();
        m_parts.terminal.blinkStep(ticks);
        m_blinkTicks = ticks;
    }
    if (!busy) {
        m_parts.terminal.flushDrawing();
        if (m_parts.pointer.show) {
            m_parts.pointer.show();
        }
        watchCarrier();
        (void)m_parts.commands.run(KeyCommand::PendingNotice);
        pc::Mouse& mouse = m_parts.platform.mouse();
        if (mouse.installed() && (mouse.state().buttons & pc::MouseButton::Left) != 0) {
            (void)m_parts.commands.run(KeyCommand::MenuBarPress);
        }
    }
    m_keyHandled = false;
    handleKey();
    if (m_exitRequested || m_parts.lines.portAddress() == 0) {
        return;
    }
    if (m_parts.tx.count() != 0) {
        (void)m_parts.tx.pump();
    }
    if (!m_parts.rx.waiting()) {
        return;
    }
    m_parts.terminal.hideCursor();
    const uint8_t byte = m_parts.rx.get();
    const bool flowCharacter = byte == serial::XonCharacter || byte == serial::XoffCharacter;
    if (flowCharacter) {
        m_lastFlowCharacter = byte;
    } else {
        m_parts.terminal.feed(byte);
    }
    // The blink counts from the last byte of a burst: only a pass that
    // steps it (one that finds the queue empty) looks at the count, so the
    // bytes before the last need no reading of the clock. While more waits
    // the output is drawn in runs; once the queue is empty, now.
    if (!m_parts.rx.waiting()) {
        m_parts.terminal.restartBlink(m_parts.platform.clock().biosTicks());
        if (!flowCharacter) {
            m_parts.terminal.flushDrawing();
        }
    }
}

std::optional<pc::KeyEntry> MainLoop::nextKey() {
    // Bytes waiting for a CTS that is low are no work: the loop may sleep.
    const bool sending = m_parts.tx.count() != 0 && m_parts.lines.portAddress() != 0 && m_parts.lines.clearToSend();
    const bool busy = m_parts.rx.waiting() || sending;
    if (busy && m_parts.serviceHost) {
        // A burst services the host (window events, frames, the end signal)
        // once every few passes; the key buffer is looked at on every pass,
        // so a typed key still goes out between two received bytes.
        if (++m_busyPasses % BusyPassesPerService == 0) {
            m_parts.serviceHost();
        }
        return m_parts.platform.keyboard().take();
    }
    // An idle pass: until the blink's next change nothing this loop polls
    // changes by time alone (the carrier, keys, clicks and received bytes
    // end the poll's sleep by themselves), so the poll may sleep till then.
    if (!busy && m_blinkTicks) {
        m_parts.platform.quietFor(*m_blinkTicks, m_parts.terminal.quietTicks(*m_blinkTicks));
    }
    return m_parts.platform.pollKey();
}

void MainLoop::handleKey() {
    const std::optional<pc::KeyEntry> key = nextKey();
    if (!key) {
        return;
    }
    m_keyHandled = true;
    if (isExtendedKey(*key)) {
        runCommand(*key);
    } else {
        sendCharacter(key->character);
    }
}

void MainLoop::sendCharacter(uint8_t character) {
    // A full queue drops the key without a word.
    if (m_parts.tx.count() > TypedRoomLimit) {
        return;
    }
    if (m_modemStopped) {
        // DTR asks for the modem again; the platform starts a new one when
        // the port is next written to.
        m_modemStopped = false;
        m_parts.port.setDtr(true);
    }
    m_parts.tx.put(character);
    if (m_parts.active.comm.localEchoOn()) {
        m_parts.terminal.hideCursor();
        m_parts.terminal.feed(character);
    }
}

void MainLoop::runCommand(pc::KeyEntry key) {
    m_parts.terminal.flushDrawing();
    const KeyAction action = actionForScanCode(key.scanCode);
    if (action.command == KeyCommand::None) {
        return;
    }
    if (action.hidesPointer && m_parts.pointer.hide) {
        m_parts.pointer.hide();
    }
    const std::string_view sequence = cursorKeySequence(action.command);
    if (!sequence.empty()) {
        if (m_parts.tx.count() <= TypedRoomLimit) {
            sendModemString(sequence);
        }
        return;
    }
    (void)m_parts.commands.run(action.command, action.macroNumber);
}

void MainLoop::watchCarrier() {
    const uint8_t status = m_parts.lines.modemStatus();
    const bool carrier = (status & serial::ModemStatus::DataCarrierDetect) != 0;
    terminal::OnlineState& online = m_parts.terminal.onlineState();
    if (carrier && !online.online) {
        // The online time counts from when the carrier came up, also for a
        // call the modem kept up while no program ran.
        const uint32_t now = terminal::secondsSinceMidnight(m_parts.platform.clock().time());
        const auto age = m_parts.platform.callAge(m_parts.lines.portAddress());
        const auto ageSeconds =
            age ? static_cast<uint32_t>(age->count() % terminal::SecondsPerDay) : 0u;
        online = {true, (now + terminal::SecondsPerDay - ageSeconds) % terminal::SecondsPerDay};
        m_parts.terminal.showConnect();
    } else if (!carrier && online.online) {
        online.online = false;
        m_parts.terminal.showDisconnect();
    }
    watchModem((status & serial::ModemStatus::DataSetReady) != 0);
}

void MainLoop::watchModem(bool ready) {
    if (m_modemReady && !ready) {
        m_modemStopped = true;
        m_parts.terminal.hideCursor();
        for (const char c : ModemStoppedText) {
            m_parts.terminal.feed(static_cast<uint8_t>(c));
        }
        m_parts.terminal.flushDrawing();
    } else if (ready) {
        m_modemStopped = false;
    }
    m_modemReady = ready;
}

void MainLoop::feedOneReceived() {
    if (!m_parts.rx.waiting()) {
        return;
    }
    m_parts.terminal.restartBlink();
    m_parts.terminal.hideCursor();
    m_parts.terminal.feed(m_parts.rx.get());
    m_parts.terminal.flushDrawing();
}

void MainLoop::greetModem(std::span<const uint8_t> initString) {
    if (m_parts.lines.portAddress() == 0) {
        return;
    }
    // A real modem's lines are valid at once; the platform's cable reports
    // them a moment after the port is first used. Deciding before that would
    // send the init string into a call kept from an earlier run.
    const pc::Clock& clock = m_parts.platform.clock();
    const auto until = clock.elapsed() + ModemStatusSettle;
    constexpr uint8_t Inputs = serial::ModemStatus::ClearToSend | serial::ModemStatus::DataSetReady |
                               serial::ModemStatus::DataCarrierDetect;
    while ((m_parts.lines.modemStatus() & Inputs) == 0 && clock.elapsed() < until) {
        m_parts.platform.sleepFor(std::chrono::milliseconds(5));
    }
    if (!m_parts.port.carrier()) {
        sendModemString(initString);
    }
}

void MainLoop::sendModemString(std::span<const uint8_t> field) {
    serial::sendModemString(m_modemString, field);
}

void MainLoop::sendModemString(std::string_view field) {
    serial::sendModemString(m_modemString, field);
}

bool MainLoop::localEchoOn() const {
    return m_parts.active.comm.localEchoOn();
}

void MainLoop::echo(uint8_t byte) {
    m_parts.terminal.hideCursor();
    m_parts.terminal.feed(byte);
    m_parts.terminal.flushDrawing();
}

void MainLoop::delay(uint32_t units) { m_parts.platform.sleepFor(std::chrono::milliseconds(units)); }

// What the senders wait for is mostly the transmitter, which takes a
// character's time (start, eight data and a stop bit at the rate in force)
// to take the next: a shorter wait only wakes to find it still busy.
void MainLoop::idle() {
    const uint8_t option = serial::checkedOption(m_parts.active.comm.baudRate, serial::RateOptions, 3);
    const auto character = std::chrono::nanoseconds(10'000'000'000LL / serial::RatesBitsPerSecond[option - 1U]);
    m_parts.platform.sleepFor(std::max<pc::Clock::Duration>(character, std::chrono::microseconds(500)));
}

}  // namespace core
