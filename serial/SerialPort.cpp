#include "serial/SerialPort.h"

#include <array>

#include "serial/DriverRegisters.h"

namespace serial {

SerialPort::~SerialPort() {
    // The handler refers to this object; it must not outlive it.
    if (m_vectorSet) {
        m_tx.shareWithHandler(nullptr);
        pc::InterruptsDisabled guard(m_cpu);
        m_cpu.setVector(static_cast<uint8_t>(Pic::FirstIrqVector + m_irq), m_savedVector);
    }
}

void SerialPort::installPort(const PortSetup& setup) {
    const uint8_t n = checkedOption(setup.comPort, 4, 1);
    const uint16_t address = setup.portAddresses[n - 1U];
    const uint8_t irq = setup.irqs[n - 1U];

    m_flow.setMode(checkedOption(setup.flowControl, 3, FlowMode::Both));
    m_irq = irq;
    m_vectorSet = isValidIrq(irq);
    if (m_vectorSet) {
        const auto vector = static_cast<uint8_t>(Pic::FirstIrqVector + irq);
        m_savedVector = m_cpu.getVector(vector);
        m_cpu.setVector(vector, [this](pc::Registers&) { handleInterrupt(); });
        m_savedMask = m_ports.in8(Pic::MaskPort);
        m_ports.out8(Pic::MaskPort, static_cast<uint8_t>(m_savedMask & ~(1U << irq)));
    }
    // Only a handler that is there can carry the transmit queue.
    m_tx.shareWithHandler(m_vectorSet ? &m_cpu : nullptr);
    m_flow.setPortAddress(isValidPortAddress(address) ? address : 0);
    m_flow.updateModemControl(ModemControl::InstallLines, 0);
    m_flow.raiseRts();
    m_installed = true;
}

void SerialPort::programLine(const PortSetup& setup) {
    if (portAddress() == 0) {
        return;
    }
    // The handler runs on another thread and must not read the receive
    // buffer while DLAB turns offset 0 into the divisor latch.
    pc::InterruptsDisabled guard(m_cpu);
    // The Interrupt Enable Register is written below: a transmit interrupt
    // that was on ends there, and the pumps send what is left.
    m_tx.forgetInterrupt();
    const uint16_t lcr = reg(UartRegister::LineControl);
    m_ports.out8(lcr, static_cast<uint8_t>(m_ports.in8(lcr) | LineControl::DivisorLatchAccess));
    const uint16_t divisor = divisorValue(setup);
    m_ports.out8(reg(UartRegister::Data), static_cast<uint8_t>(divisor & 0xFF));
    m_ports.out8(reg(UartRegister::InterruptEnable), static_cast<uint8_t>(divisor >> 8));
    m_ports.out8(lcr, static_cast<uint8_t>(m_ports.in8(lcr) & ~LineControl::DivisorLatchAccess));
    // The whole register: also clears break and DLAB.
    m_ports.out8(lcr, lineControlValue(setup));
    const bool fifoOn = checkedOption(setup.fifoOption, 2, 1) == 1;
    m_ports.out8(reg(UartRegister::FifoControl), fifoOn ? FifoControl::EnableTrigger14 : FifoControl::Disabled);
    m_ports.out8(reg(UartRegister::InterruptEnable), InterruptEnable::ReceivedData);
    // Clear whatever is pending.
    (void)m_ports.in8(reg(UartRegister::LineStatus));
    (void)m_ports.in8(reg(UartRegister::Data));
    const uint8_t iir = m_ports.in8(reg(UartRegister::InterruptIdentification));
    // Only a 16550A answers with its FIFOs on; an 8250 takes one byte at a time.
    const bool fifos = fifoOn && (iir & InterruptIdentification::FifosEnabled) ==
                                     InterruptIdentification::FifosEnabled;
    m_tx.setBurst(fifos ? FifoControl::TransmitDepth : 1);
    m_receiveBurst = fifos ? FifoControl::ReceiveTrigger : 1;
}

void SerialPort::removePort() {
    if (!m_installed) {
        return;
    }
    // The handler goes: the queue is the program's alone again.
    m_tx.shareWithHandler(nullptr);
    // With a carrier the call stays up, also across a reopen.
    if (!m_flow.carrier()) {
        m_flow.updateModemControl(0, ModemControl::InstallLines);
    }
    if (m_vectorSet) {
        m_cpu.setVector(static_cast<uint8_t>(Pic::FirstIrqVector + m_irq), m_savedVector);
        m_ports.out8(Pic::MaskPort, m_savedMask);
        m_savedVector = nullptr;
        m_vectorSet = false;
    }
    m_installed = false;
}

void SerialPort::reopenPort(const PortSetup& setup) {
    removePort();
    m_rx.reset();
    m_tx.reset();
    installPort(setup);
    programLine(setup);
    if (m_showLineSettings) {
        m_showLineSettings();
    }
}

void SerialPort::setDtr(bool on) {
    if (on) {
        m_flow.updateModemControl(ModemControl::DataTerminalReady, 0);
    } else {
        m_flow.updateModemControl(0, ModemControl::DataTerminalReady);
    }
}

uint16_t SerialPort::readDivisor() {
    if (portAddress() == 0) {
        return 0;
    }
    pc::InterruptsDisabled guard(m_cpu);
    const uint16_t lcr = reg(UartRegister::LineControl);
    const uint8_t saved = m_ports.in8(lcr);
    m_ports.out8(lcr, static_cast<uint8_t>(saved | LineControl::DivisorLatchAccess));
    const auto low = m_ports.in8(reg(UartRegister::Data));
    const auto high = m_ports.in8(reg(UartRegister::InterruptEnable));
    m_ports.out8(lcr, saved);
    return static_cast<uint16_t>(low | (high << 8));
}

uint8_t SerialPort::readLineControl() {
    return portAddress() == 0 ? 0 : m_ports.in8(reg(UartRegister::LineControl));
}

std::optional<LineSettings> SerialPort::lineSettings() {
    if (portAddress() == 0) {
        return std::nullopt;
    }
    return decodeLineSettings(readDivisor(), readLineControl());
}

void SerialPort::handleInterrupt() {
    const uint16_t base = portAddress();
    if (base != 0) {
        std::array<uint8_t, FifoControl::ReceiveTrigger> burst;
        for (;;) {
            const uint8_t cause = m_ports.in8(reg(UartRegister::InterruptIdentification));
            // The transmit FIFO ran empty while the queue is handed to the
            // interrupt: refill it at once, before the line goes idle.
            if ((cause & InterruptIdentification::CauseMask) ==
                InterruptIdentification::TransmitterEmpty) {
                m_tx.refillFromHandler();
                continue;
            }
            if ((cause & InterruptIdentification::CauseMask) !=
                InterruptIdentification::ReceivedData) {
                (void)m_ports.in8(reg(UartRegister::LineStatus));
                (void)m_ports.in8(reg(UartRegister::ModemStatus));
                break;
            }
            // At the trigger level (not the time-out) a FIFO holds at least
            // that many bytes: they are read without a look at IIR between,
            // and stored in one step.
            const bool atTrigger = (cause & InterruptIdentification::CharacterTimeout) == 0;
            const size_t count = atTrigger ? m_receiveBurst : 1;
            for (size_t i = 0; i < count; ++i) {
                burst[i] = m_ports.in8(reg(UartRegister::Data));
            }
            // After a discard, a wrap or a hold the handler leaves; a line
            // still active brings it straight back.
            if (m_rx.storeBurst(std::span<const uint8_t>(burst.data(), count)) != StoreResult::Stored) {
                break;
            }
        }
    }
    m_ports.out8(Pic::CommandPort, Pic::EndOfInterrupt);
}

}  // namespace serial
