#include "engine/EnginePortLine.h"

#include <chrono>

#include "engine/ZmodemBytes.h"
#include "pc/Machine.h"

namespace engine {

namespace {

constexpr uint8_t EscapeCharacter = 0x1B;
constexpr uint8_t EscapeScanCode = 0x01;

uint32_t ticksSince(uint32_t start, uint32_t now) {
    return now >= start ? now - start : now + pc::TicksPerDay - start;
}

}  // namespace

int16_t EnginePortLine::readByte(uint16_t limitTicks) {
    // A waiting byte is taken before the clock is read: that is most calls.
    if (m_port.PortAvailable(m_handle)) {
        return m_port.PortRead(m_handle);
    }
    const uint32_t start = biosTicks();
    for (;;) {
        if (m_port.PortAvailable(m_handle)) {
            return m_port.PortRead(m_handle);
        }
        if (!m_port.PortCarrier(m_handle)) {
            return ZResult::Rcdo;
        }
        // A limit of 0 only takes a byte already there.
        if (ticksSince(start, biosTicks()) >= limitTicks) {
            return ZResult::Timeout;
        }
        if (m_machine.keyboard().peek()) {
            // A key the frame layer has not taken yet would end every idle
            // poll at once.
            m_machine.sleepFor(std::chrono::milliseconds(1));
        } else {
            // Sleeps until the next tick unless a key, or the port's handler
            // handing over received bytes, ends the wait sooner.
            if (!m_port.PortAskWakeOnReceive(m_handle)) {
                (void)m_machine.pollKey();
            }
            m_port.PortCancelWakeOnReceive(m_handle);
        }
    }
}

void EnginePortLine::sendByte(uint8_t byte) {
    // A ready transmitter is the common case: no clock reading for it.
    if (m_port.PortTransmitReady(m_handle)) {
        m_port.PortWrite(m_handle, byte);
        return;
    }
    const uint32_t start = biosTicks();
    // A free transmitter comes back within microseconds on an unpaced line;
    // a held one (CTS down) is looked at less often.
    constexpr unsigned QuickLooks = 200;
    for (unsigned attempt = 0; !m_port.PortTransmitReady(m_handle) &&
                               ticksSince(start, biosTicks()) <= SendReadyLimitTicks;
         ++attempt) {
        m_machine.sleepFor(attempt < QuickLooks ? std::chrono::microseconds(0)
                                                : std::chrono::microseconds(50));
    }
    // The byte goes once the holding register is free; a transmitter held
    // all that time (CTS down for good) would never take it, and waiting on
    // would hang the transfer instead of letting its time limits end it.
    if (!m_port.PortHoldingEmpty(m_handle)) {
        ++m_droppedSends;
        return;
    }
    m_port.PortWrite(m_handle, byte);
}

void EnginePortLine::sendBytes(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const size_t written = m_port.PortWriteReady(m_handle, bytes);
        if (written > 0) {
            bytes = bytes.subspan(written);
            continue;
        }
        sendByte(bytes.front());
        bytes = bytes.subspan(1);
    }
}

void EnginePortLine::purgeReceive() {
    m_port.PortPurge(m_handle);
}

void EnginePortLine::sendBreak() {
    m_port.PortBreak(m_handle);
}

void EnginePortLine::waitMilliseconds(uint16_t milliseconds) {
    m_machine.sleepFor(std::chrono::milliseconds(milliseconds));
}

bool EnginePortLine::carrierPresent() {
    return m_port.PortCarrier(m_handle);
}

bool EnginePortLine::escapePressed() {
    const auto key = m_machine.keyboard().take();
    return key && (key->character == EscapeCharacter || key->scanCode == EscapeScanCode);
}

uint32_t EnginePortLine::biosTicks() {
    return m_machine.clock().biosTicks();
}

}  // namespace engine
