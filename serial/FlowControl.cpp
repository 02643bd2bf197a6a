/*
 * Turns a request to pause or resume the remote into UART writes, with RTS and the flow characters
 * each gated by its own mode bit, so mode 3 uses both and mode 0 neither. RTS changes pass through
 * a locked read-modify-write, while flow characters go straight to the data register. Each access
 * loads the port address once and tests that copy, so a change to 0 on another thread cannot fall
 * between test and use.
 */
#include "serial/FlowControl.h"

#include "serial/DriverRegisters.h"

namespace serial {

void FlowControl::holdRemote() {
    dropRts();
    sendXoff();
}

void FlowControl::releaseRemote() {
    raiseRts();
    sendXon();
}

void FlowControl::raiseRts() {
    if ((mode() & FlowMode::RtsCts) != 0) {
        updateModemControl(ModemControl::RequestToSend, 0);
    }
}

void FlowControl::dropRts() {
    // With RTS/CTS off the line keeps its level, and a hold rests on XOFF alone.
    if ((mode() & FlowMode::RtsCts) != 0) {
        updateModemControl(0, ModemControl::RequestToSend);
    }
}

void FlowControl::sendXon() { sendFlowCharacter(XonCharacter); }

void FlowControl::sendXoff() { sendFlowCharacter(XoffCharacter); }

void FlowControl::sendFlowCharacter(uint8_t character) {
    // Without a carrier there is no remote to pause, only a modem in
    // command mode that would take the byte as input.
    if ((mode() & FlowMode::XonXoff) != 0 && carrier()) {
        writeDirect(character);
    }
}

void FlowControl::updateModemControl(uint8_t set, uint8_t clear) {
    const uint16_t base = portAddress();
    if (base == 0) {
        return;
    }
    std::lock_guard lock(m_modemControlMutex);
    const auto port = static_cast<uint16_t>(base + UartRegister::ModemControl);
    const uint8_t value = m_ports.in8(port);
    // Clearing comes first, so a bit in both masks ends up set. 0Bh with clear 02h gives 09h: DTR
    // and OUT2 stay up.
    m_ports.out8(port, static_cast<uint8_t>((value & ~clear) | set));
}

uint8_t FlowControl::modemControl() const {
    const uint16_t base = portAddress();
    return base == 0 ? 0 : m_ports.in8(static_cast<uint16_t>(base + UartRegister::ModemControl));
}

uint8_t FlowControl::modemStatus() const {
    const uint16_t base = portAddress();
    return base == 0 ? 0 : m_ports.in8(static_cast<uint16_t>(base + UartRegister::ModemStatus));
}

uint8_t FlowControl::lineStatus() const {
    const uint16_t base = portAddress();
    return base == 0 ? 0 : m_ports.in8(static_cast<uint16_t>(base + UartRegister::LineStatus));
}

bool FlowControl::carrier() const { return (modemStatus() & ModemStatus::DataCarrierDetect) != 0; }

bool FlowControl::clearToSend() const { return (modemStatus() & ModemStatus::ClearToSend) != 0; }

void FlowControl::writeDirect(uint8_t byte) {
    const uint16_t base = portAddress();
    if (base != 0) {
        m_ports.out8(static_cast<uint16_t>(base + UartRegister::Data), byte);
    }
}

// Replaces the whole register: 02h alone would stop received-data interrupts, 03h keeps both.
void FlowControl::writeInterruptEnable(uint8_t value) {
    const uint16_t base = portAddress();
    if (base != 0) {
        m_ports.out8(static_cast<uint16_t>(base + UartRegister::InterruptEnable), value);
    }
}

}  // namespace serial
