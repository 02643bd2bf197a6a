#pragma once
// The program's serial port: selection of address and IRQ from the settings,
// the interrupt handler on the master 8259, line programming (rate, framing,
// FIFO) and the modem-control lines.

#include <cstdint>
#include <functional>
#include <optional>

#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "serial/FlowControl.h"
#include "serial/LineSettings.h"
#include "serial/PortSetup.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"

namespace serial {

class SerialPort {
public:
    SerialPort(pc::Cpu& cpu, pc::PortBus& ports, FlowControl& flow, RxQueue& rx, TxQueue& tx)
        : m_cpu(cpu), m_ports(ports), m_flow(flow), m_rx(rx), m_tx(tx) {}
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    void installPort(const PortSetup& setup);
    void programLine(const PortSetup& setup);
    // Drops DTR, RTS and OUT2 unless a carrier is present; restores the
    // vector and the controller mask.
    void removePort();
    // removePort, both queues emptied, installPort, programLine, then the
    // line-settings display.
    void reopenPort(const PortSetup& setup);

    // Called at the end of reopenPort (the status area shows the settings).
    void setLineSettingsDisplay(std::function<void()> display) { m_showLineSettings = std::move(display); }

    uint16_t portAddress() const { return m_flow.portAddress(); }
    uint8_t irq() const { return m_irq; }
    bool installed() const { return m_installed; }
    bool carrier() const { return m_flow.carrier(); }
    bool clearToSend() const { return m_flow.clearToSend(); }
    // DTR alone, for hanging up.
    void setDtr(bool on);

    // Read back from the UART: divisor latch and Line Control Register.
    [[nodiscard]] uint16_t readDivisor();
    [[nodiscard]] uint8_t readLineControl();
    // Rate and framing read back from the UART; nothing without a port.
    [[nodiscard]] std::optional<LineSettings> lineSettings();

private:
    void handleInterrupt();
    uint16_t reg(uint16_t offset) const { return static_cast<uint16_t>(portAddress() + offset); }

    pc::Cpu& m_cpu;
    pc::PortBus& m_ports;
    FlowControl& m_flow;
    RxQueue& m_rx;
    TxQueue& m_tx;
    std::function<void()> m_showLineSettings;
    bool m_installed = false;
    bool m_vectorSet = false;
    uint8_t m_irq = 0;
    // Bytes a received-data interrupt at the trigger level guarantees: the
    // FIFO's trigger with the FIFOs on, one on an 8250.
    uint8_t m_receiveBurst = 1;
    pc::InterruptHandler m_savedVector;
    uint8_t m_savedMask = 0;
};

}  // namespace serial
