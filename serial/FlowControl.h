#pragma once
// The modem-control side of the port shared by the program's thread and the
// interrupt handler: RTS and XON/XOFF flow control, the Modem Control
// Register and the status lines. With no port (address 0) every operation
// does nothing and the lines read as all low.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "pc/PortBus.h"
#include "serial/PortSetup.h"

namespace serial {

inline constexpr uint8_t XonCharacter = 0x11;
inline constexpr uint8_t XoffCharacter = 0x13;

class FlowControl {
public:
    explicit FlowControl(pc::PortBus& ports) : m_ports(ports) {}

    void setPortAddress(uint16_t address) { m_address.store(address); }
    uint16_t portAddress() const { return m_address.load(); }
    // Bit 0 XON/XOFF, bit 1 RTS/CTS.
    void setMode(uint8_t mode) { m_mode.store(mode & FlowMode::Both); }
    uint8_t mode() const { return m_mode.load(); }

    // Pause / resume the remote: RTS first, then the flow character.
    void holdRemote();
    void releaseRemote();
    void raiseRts();
    void dropRts();
    void sendXon();
    void sendXoff();

    // Read-modify-write of the Modem Control Register; both threads change
    // it, so the update is done under a lock.
    void updateModemControl(uint8_t set, uint8_t clear);
    uint8_t modemControl() const;
    uint8_t modemStatus() const;
    uint8_t lineStatus() const;
    bool carrier() const;
    bool clearToSend() const;
    // A byte straight to the transmitter holding register, past the TxQueue.
    void writeDirect(uint8_t byte);
    // The Interrupt Enable Register. DLAB must be clear: the program sets it
    // only with interrupts off, so the handler never finds it set.
    void writeInterruptEnable(uint8_t value);

private:
    void sendFlowCharacter(uint8_t character);

    pc::PortBus& m_ports;
    std::atomic<uint16_t> m_address{0};
    std::atomic<uint8_t> m_mode{FlowMode::Both};
    mutable std::mutex m_modemControlMutex;
};

}  // namespace serial
