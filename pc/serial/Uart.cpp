#include "pc/serial/Uart.h"

#include <algorithm>

namespace pc::serial {

using namespace pc::uart;
using std::chrono::nanoseconds;

namespace {

// How far a paced line may fall behind and catch up in a burst (host
// scheduling delays); beyond this the lost time is not made up.
constexpr nanoseconds PacingCatchUp = std::chrono::milliseconds(50);
// Character times of silence before the 16550 reports a time-out.
constexpr int TimeoutCharacters = 4;
// Characters that still arrive after the program drops RTS.
constexpr size_t RtsStopAllowance = 2;

}  // namespace

Uart::Uart(const Options& options, Pic& pic) : m_options(options), m_pic(pic) {
    m_lastOutputs.settings = settingsLocked();
}

// --- program side -----------------------------------------------------------

uint8_t Uart::in8(uint16_t port) {
    if (m_firstAccessPending.load(std::memory_order_acquire)) [[unlikely]] {
        runFirstAccessHook();
    }
    std::lock_guard lock(m_mutex);
    return readRegisterLocked(static_cast<uint16_t>(port - m_options.base));
}

void Uart::out8(uint16_t port, uint8_t value) {
    if (m_firstAccessPending.load(std::memory_order_acquire)) [[unlikely]] {
        runFirstAccessHook();
    }
    std::lock_guard lock(m_mutex);
    writeRegisterLocked(static_cast<uint16_t>(port - m_options.base), value);
}

uint8_t Uart::readRegisterLocked(uint16_t offset) {
    const bool dlab = (m_lcr & LineControl::DivisorLatchAccess) != 0;
    switch (offset) {
        case Register::Data:
            return dlab ? static_cast<uint8_t>(m_divisor) : readReceiverLocked();
        case Register::InterruptEnable:
            return dlab ? static_cast<uint8_t>(m_divisor >> 8) : m_ier;
        case Register::InterruptId: {
            const uint8_t id = interruptIdLocked();
            if (id == InterruptId::TransmitterHoldingEmpty) {
                // Reading the IIR that reports THR empty acknowledges it.
                m_threPending = false;
                updateInterruptLocked();
            }
            return static_cast<uint8_t>(id | (fifoEnabledLocked() ? InterruptId::FifosEnabled : 0));
        }
        case Register::LineControl:
            return m_lcr;
        case Register::ModemControl:
            return m_mcr;
        case Register::LineStatus:
            return readLineStatusLocked();
        case Register::ModemStatus:
            return readModemStatusLocked();
        case Register::Scratch:
            return m_scratch;
        default:
            return 0xFF;
    }
}

void Uart::writeRegisterLocked(uint16_t offset, uint8_t value) {
    const bool dlab = (m_lcr & LineControl::DivisorLatchAccess) != 0;
    switch (offset) {
        case Register::Data:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0xFF00) | value);
            } else {
                writeTransmitterLocked(value);
            }
            break;
        case Register::InterruptEnable:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0x00FF) | (value << 8));
            } else {
                const uint8_t was = m_ier;
                m_ier = value & InterruptEnable::Mask;
                // Enabling the THRE interrupt while THR is empty reports it at once.
                if (!(was & InterruptEnable::TransmitterHoldingEmpty) &&
                    (m_ier & InterruptEnable::TransmitterHoldingEmpty) && m_txFifo.empty()) {
                    m_threPending = true;
                }
                updateInterruptLocked();
            }
            break;
        case Register::InterruptId:
            writeFifoControlLocked(value);
            break;
        case Register::LineControl:
            m_lcr = value;
            noteOutputsLocked();
            break;
        case Register::ModemControl:
            writeModemControlLocked(value);
            break;
        case Register::Scratch:
            m_scratch = value;
            break;
        default:
            break;  // LSR and MSR are read only
    }
}

uint8_t Uart::readReceiverLocked() {
    if (m_rxFifo.empty()) {
        return 0;
    }
    const uint8_t byte = m_rxFifo.pop();
    ++m_rxActivity;
    m_timeoutPending = false;
    if (!m_options.paced && !loopbackLocked()) {
        fillReceiverLocked();
    }
    const size_t level = m_rxFifo.count;
    if (m_rxWaitingForRoom && (m_options.paced || m_lineRxCount <= LineBufferBytes / 2)) {
        m_rxWaitingForRoom = false;
        requestWakeLocked();
    }
    // Below the trigger level each read restarts the time-out clock, which
    // the I/O thread keeps.
    if (fifoEnabledLocked() && level > 0 && level < triggerLevelLocked()) {
        requestWakeLocked();
    }
    updateInterruptLocked();
    return byte;
}

void Uart::writeTransmitterLocked(uint8_t value) {
    if (m_options.paced && m_txFifo.empty()) {
        // An idle transmitter starts the character now; lateness is made up
        // only for characters that were already waiting.
        const TimePoint now = std::chrono::steady_clock::now();
        m_txNextStart = std::max(m_txNextStart, now);
    }
    if (m_txFifo.count < transmitCapacityLocked()) {
        m_txFifo.push(value);
    } else {
        // A full THR is overwritten, as the hardware does.
        m_txFifo.bytes[(m_txFifo.head + m_txFifo.count - 1) % m_txFifo.bytes.size()] = value;
    }
    m_threPending = false;
    if (loopbackLocked()) {
        while (!m_txFifo.empty()) {
            receiveIntoFifoLocked(m_txFifo.pop());
        }
        m_threPending = (m_ier & InterruptEnable::TransmitterHoldingEmpty) != 0;
    } else if (!m_options.paced) {
        advanceTransmitterLocked(TimePoint{});
    } else {
        advanceTransmitterLocked(std::chrono::steady_clock::now());
    }
    requestWakeLocked();
    updateInterruptLocked();
}

void Uart::writeFifoControlLocked(uint8_t value) {
    if (m_options.kind == UartKind::Ns8250) {
        return;
    }
    const bool wasEnabled = fifoEnabledLocked();
    const bool enable = (value & FifoControl::Enable) != 0;
    if (enable != wasEnabled || (value & FifoControl::ClearReceive)) {
        m_rxFifo.clear();
        m_timeoutPending = false;
        ++m_rxActivity;
    }
    if (enable != wasEnabled || (value & FifoControl::ClearTransmit)) {
        m_txFifo.clear();
        if (m_ier & InterruptEnable::TransmitterHoldingEmpty) {
            m_threPending = true;
        }
    }
    m_fcr = enable ? static_cast<uint8_t>(value & (FifoControl::Enable | FifoControl::DmaMode |
                                                   FifoControl::TriggerMask))
                   : 0;
    if (!m_options.paced) {
        fillReceiverLocked();
    }
    requestWakeLocked();
    updateInterruptLocked();
}

void Uart::writeModemControlLocked(uint8_t value) {
    if ((m_mcr & ModemControl::Rts) && !(value & ModemControl::Rts)) {
        m_rtsAllowance = RtsStopAllowance;
    }
    m_mcr = value & ModemControl::Mask;
    m_mcrWritten = true;
    if (!loopbackLocked() && !m_options.paced) {
        fillReceiverLocked();
    }
    updateModemInputsLocked();
    noteOutputsLocked();
    requestWakeLocked();
    updateInterruptLocked();
}

uint8_t Uart::readLineStatusLocked() {
    if (m_options.paced && !m_txFifo.empty()) {
        advanceTransmitterLocked(std::chrono::steady_clock::now());
    }
    uint8_t lsr = m_lsrErrors;
    if (!m_rxFifo.empty()) {
        lsr |= LineStatus::DataReady;
    }
    if (m_txFifo.empty()) {
        lsr |= LineStatus::TransmitterHoldingEmpty;
        if (!m_options.paced || std::chrono::steady_clock::now() >= m_txShiftBusyUntil) {
            lsr |= LineStatus::TransmitterEmpty;
        }
    }
    if (m_lsrErrors) {
        m_lsrErrors = 0;
        updateInterruptLocked();
    }
    return lsr;
}

uint8_t Uart::readModemStatusLocked() {
    const uint8_t msr = m_msr;
    if (m_msr & ModemStatus::Deltas) {
        m_msr &= static_cast<uint8_t>(~ModemStatus::Deltas);
        updateInterruptLocked();
    }
    return msr;
}

// Highest-priority pending source, IIR bits 3..0.
uint8_t Uart::interruptIdLocked() const {
    if ((m_ier & InterruptEnable::ReceiverLineStatus) && m_lsrErrors) {
        return InterruptId::ReceiverLineStatus;
    }
    if (m_ier & InterruptEnable::ReceivedDataAvailable) {
        const size_t level = m_rxFifo.count;
        if (level > 0 && (!fifoEnabledLocked() || level >= triggerLevelLocked())) {
            return InterruptId::ReceivedDataAvailable;
        }
        if (level > 0 && m_timeoutPending) {
            return InterruptId::CharacterTimeout;
        }
    }
    if ((m_ier & InterruptEnable::TransmitterHoldingEmpty) && m_threPending) {
        return InterruptId::TransmitterHoldingEmpty;
    }
    if ((m_ier & InterruptEnable::ModemStatus) && (m_msr & ModemStatus::Deltas)) {
        return InterruptId::ModemStatus;
    }
    return InterruptId::NonePending;
}

void Uart::updateInterruptLocked() {
    // OUT2 gates the interrupt output; in loopback the pin is disconnected.
    const bool active = interruptIdLocked() != InterruptId::NonePending &&
                        (m_mcr & ModemControl::Out2) && !loopbackLocked();
    if (active == m_irqRaised) {
        return;
    }
    m_irqRaised = active;
    if (active) {
        m_pic.raise(m_options.irq);
    } else {
        m_pic.lower(m_options.irq);
    }
}

void Uart::updateModemInputsLocked() {
    uint8_t inputs = 0;
    if (loopbackLocked()) {
        // Outputs fed back: RTS->CTS, DTR->DSR, OUT1->RI, OUT2->DCD.
        if (m_mcr & ModemControl::Rts) inputs |= ModemStatus::ClearToSend;
        if (m_mcr & ModemControl::Dtr) inputs |= ModemStatus::DataSetReady;
        if (m_mcr & ModemControl::Out1) inputs |= ModemStatus::RingIndicator;
        if (m_mcr & ModemControl::Out2) inputs |= ModemStatus::DataCarrierDetect;
    } else {
        if (m_lineInputs & cable::DceLine::Cts) inputs |= ModemStatus::ClearToSend;
        if (m_lineInputs & cable::DceLine::Dsr) inputs |= ModemStatus::DataSetReady;
        if (m_lineInputs & cable::DceLine::Ri) inputs |= ModemStatus::RingIndicator;
        if (m_lineInputs & cable::DceLine::Dcd) inputs |= ModemStatus::DataCarrierDetect;
    }
    const uint8_t old = m_msr & 0xF0;
    const uint8_t changed = static_cast<uint8_t>(old ^ inputs);
    uint8_t deltas = m_msr & ModemStatus::Deltas;
    if (changed & ModemStatus::ClearToSend) deltas |= ModemStatus::DeltaClearToSend;
    if (changed & ModemStatus::DataSetReady) deltas |= ModemStatus::DeltaDataSetReady;
    if (changed & ModemStatus::DataCarrierDetect) deltas |= ModemStatus::DeltaDataCarrierDetect;
    if ((old & ModemStatus::RingIndicator) && !(inputs & ModemStatus::RingIndicator)) {
        deltas |= ModemStatus::TrailingEdgeRingIndicator;
    }
    m_msr = static_cast<uint8_t>(inputs | deltas);
}

void Uart::noteOutputsLocked() {
    LineOutputs outputs;
    outputs.linesSet = m_mcrWritten;
    // In loopback the modem-control outputs are held inactive.
    if (!loopbackLocked()) {
        if (m_mcr & ModemControl::Dtr) outputs.dteLines |= cable::DteLine::Dtr;
        if (m_mcr & ModemControl::Rts) outputs.dteLines |= cable::DteLine::Rts;
    }
    if (m_lcr & LineControl::Break) {
        outputs.dteLines |= cable::DteLine::Break;
    }
    outputs.settings = (m_lcr & LineControl::DivisorLatchAccess) ? m_lastOutputs.settings
                                                                 : settingsLocked();
    if (outputs.dteLines != m_lastOutputs.dteLines || outputs.linesSet != m_lastOutputs.linesSet ||
        !(outputs.settings == m_lastOutputs.settings)) {
        m_lastOutputs = outputs;
        ++m_outputsVersion;
        requestWakeLocked();
    }
}

bool Uart::fifoEnabledLocked() const { return (m_fcr & FifoControl::Enable) != 0; }

size_t Uart::receiveCapacityLocked() const { return fifoEnabledLocked() ? 16 : 1; }

size_t Uart::transmitCapacityLocked() const { return fifoEnabledLocked() ? 16 : 1; }

uint8_t Uart::triggerLevelLocked() const {
    return FifoControl::TriggerLevels[(m_fcr & FifoControl::TriggerMask) >> FifoControl::TriggerShift];
}

bool Uart::receiverServicedLocked() const {
    return (m_ier & InterruptEnable::ReceivedDataAvailable) && (m_mcr & ModemControl::Out2) &&
           !loopbackLocked() && !(m_pic.mask() & (1u << m_options.irq));
}

bool Uart::transmitterMayRunLocked() const {
    return loopbackLocked() || (m_msr & ModemStatus::ClearToSend);
}

nanoseconds Uart::characterTimeLocked() const {
    const int dataBits = 5 + (m_lcr & LineControl::WordLengthMask);
    const bool parity = (m_lcr & LineControl::ParityEnable) != 0;
    // Start bit, data, parity, stop bits (1.5 for 5-bit words), in half bits.
    int halfBits = 2 * (1 + dataBits + (parity ? 1 : 0));
    halfBits += (m_lcr & LineControl::TwoStopBits) ? (dataBits == 5 ? 3 : 4) : 2;
    const uint32_t divisor = m_divisor == 0 ? 65536u : m_divisor;
    // One bit lasts divisor / 115200 s.
    return nanoseconds(static_cast<int64_t>(halfBits) * divisor * 1'000'000'000LL /
                       (2LL * DivisorClock));
}

cable::LineSettings Uart::settingsLocked() const {
    cable::LineSettings s;
    const uint32_t divisor = m_divisor == 0 ? 65536u : m_divisor;
    s.rateBitsPerSecond = std::max<uint32_t>(1, DivisorClock / divisor);
    s.dataBits = static_cast<uint8_t>(5 + (m_lcr & LineControl::WordLengthMask));
    s.stopBits = (m_lcr & LineControl::TwoStopBits) ? 2 : 1;
    if (!(m_lcr & LineControl::ParityEnable)) {
        s.parity = cable::Parity::None;
    } else if (m_lcr & LineControl::StickParity) {
        s.parity = (m_lcr & LineControl::EvenParity) ? cable::Parity::Space : cable::Parity::Mark;
    } else {
        s.parity = (m_lcr & LineControl::EvenParity) ? cable::Parity::Even : cable::Parity::Odd;
    }
    return s;
}

// --- receive and transmit paths -----------------------------------------------

void Uart::fillReceiverLocked() {
    const size_t capacity = receiveCapacityLocked();
    bool moved = false;
    while (m_lineRxCount > 0 && m_rxFifo.count < capacity && lineMayDeliverLocked()) {
        noteLineDeliveryLocked();
        m_rxFifo.push(m_lineRx[m_lineRxHead]);
        m_lineRxHead = (m_lineRxHead + 1) % LineBufferBytes;
        --m_lineRxCount;
        moved = true;
    }
    if (moved) {
        ++m_rxActivity;
    }
}

bool Uart::lineMayDeliverLocked() const {
    return (m_mcr & ModemControl::Rts) || m_rtsAllowance > 0;
}

void Uart::noteLineDeliveryLocked() {
    if (!(m_mcr & ModemControl::Rts) && m_rtsAllowance > 0) {
        --m_rtsAllowance;
    }
}

void Uart::receiveIntoFifoLocked(uint8_t byte) {
    if (m_rxFifo.count < receiveCapacityLocked()) {
        m_rxFifo.push(byte);
    } else if (!fifoEnabledLocked()) {
        // The 8250's holding register is overwritten by the newer character.
        m_rxFifo.clear();
        m_rxFifo.push(byte);
        m_lsrErrors |= LineStatus::OverrunError;
    } else {
        // A full FIFO keeps its contents; the character in the shift register is lost.
        m_lsrErrors |= LineStatus::OverrunError;
    }
    ++m_rxActivity;
}

void Uart::advanceReceiverLocked(TimePoint now) {
    if (loopbackLocked() || m_lineRxCount == 0) {
        return;
    }
    const nanoseconds charTime = characterTimeLocked();
    if (m_rxNextArrival < now - PacingCatchUp) {
        m_rxNextArrival = now - PacingCatchUp;
    }
    const bool serviced = receiverServicedLocked();
    while (m_lineRxCount > 0 && m_rxNextArrival + charTime <= now && lineMayDeliverLocked()) {
        if (serviced && m_rxFifo.count >= receiveCapacityLocked()) {
            // The program is draining the FIFO: the byte waits on the line
            // and arrives as soon as there is room.
            m_rxWaitingForRoom = true;
            break;
        }
        noteLineDeliveryLocked();
        receiveIntoFifoLocked(m_lineRx[m_lineRxHead]);
        m_lineRxHead = (m_lineRxHead + 1) % LineBufferBytes;
        --m_lineRxCount;
        m_rxNextArrival += charTime;
    }
}

void Uart::advanceTransmitterLocked(TimePoint now) {
    const bool paced = m_options.paced;
    const nanoseconds charTime = paced ? characterTimeLocked() : nanoseconds(0);
    if (paced && m_txNextStart < now - PacingCatchUp) {
        m_txNextStart = now - PacingCatchUp;
    }
    bool emptied = false;
    while (!m_txFifo.empty() && transmitterMayRunLocked() && m_lineTxCount < LineBufferBytes &&
           (!paced || m_txNextStart <= now)) {
        m_lineTx[(m_lineTxHead + m_lineTxCount) % LineBufferBytes] = m_txFifo.pop();
        ++m_lineTxCount;
        if (paced) {
            m_txNextStart += charTime;
            m_txShiftBusyUntil = m_txNextStart;
        }
        emptied = m_txFifo.empty();
    }
    if (emptied && (m_ier & InterruptEnable::TransmitterHoldingEmpty)) {
        m_threPending = true;
        updateInterruptLocked();
    }
}

std::optional<Uart::TimePoint> Uart::advanceTimeoutLocked(TimePoint now) {
    const size_t level = m_rxFifo.count;
    if (!fifoEnabledLocked() || level == 0 || level >= triggerLevelLocked() || m_timeoutPending) {
        m_timeoutSeenActivity = ~uint64_t{0};
        return std::nullopt;
    }
    const nanoseconds timeout = TimeoutCharacters * characterTimeLocked();
    if (m_timeoutSeenActivity != m_rxActivity) {
        m_timeoutSeenActivity = m_rxActivity;
        m_timeoutStart = now;
        return now + timeout;
    }
    if (now >= m_timeoutStart + timeout) {
        m_timeoutPending = true;
        updateInterruptLocked();
        return std::nullopt;
    }
    return m_timeoutStart + timeout;
}

void Uart::requestWakeLocked() {
    if (!m_wakeRequested && m_wakeHook) {
        m_wakeRequested = true;
        m_wakeHook();
    }
}

// --- line side -------------------------------------------------------------

size_t Uart::lineReceiveRoom() const {
    std::lock_guard lock(m_mutex);
    return LineBufferBytes - m_lineRxCount;
}

void Uart::lineReceive(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    const size_t take = std::min(bytes.size(), LineBufferBytes - m_lineRxCount);
    if (m_options.paced && m_lineRxCount == 0 && take > 0) {
        // The first character of a burst starts arriving now.
        const TimePoint now = std::chrono::steady_clock::now();
        m_rxNextArrival = std::max(m_rxNextArrival, now);
    }
    for (size_t i = 0; i < take; ++i) {
        m_lineRx[(m_lineRxHead + m_lineRxCount + i) % LineBufferBytes] = bytes[i];
    }
    m_lineRxCount += take;
    if (m_lineRxCount == LineBufferBytes) {
        m_rxWaitingForRoom = true;
    }
    if (!m_options.paced && !loopbackLocked()) {
        fillReceiverLocked();
        updateInterruptLocked();
    }
}

size_t Uart::lineTakeTransmitted(std::span<uint8_t> out) {
    std::lock_guard lock(m_mutex);
    const size_t take = std::min(out.size(), m_lineTxCount);
    for (size_t i = 0; i < take; ++i) {
        out[i] = m_lineTx[(m_lineTxHead + i) % LineBufferBytes];
    }
    m_lineTxHead = (m_lineTxHead + take) % LineBufferBytes;
    m_lineTxCount -= take;
    if (!m_options.paced && take > 0) {
        advanceTransmitterLocked(TimePoint{});
    }
    return take;
}

void Uart::setLineInputs(uint8_t dceLines) {
    std::lock_guard lock(m_mutex);
    m_lineInputs = dceLines;
    updateModemInputsLocked();
    if (!m_options.paced) {
        advanceTransmitterLocked(TimePoint{});
    }
    updateInterruptLocked();
}

std::optional<Uart::TimePoint> Uart::service(TimePoint now) {
    std::lock_guard lock(m_mutex);
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (m_options.paced) {
        advanceReceiverLocked(now);
        advanceTransmitterLocked(now);
        const nanoseconds charTime = characterTimeLocked();
        if (m_lineRxCount > 0 && !loopbackLocked() && !m_rxWaitingForRoom &&
            lineMayDeliverLocked()) {
            consider(m_rxNextArrival + charTime);
        }
        if (!m_txFifo.empty() && transmitterMayRunLocked() && m_lineTxCount < LineBufferBytes) {
            consider(m_txNextStart);
        }
    } else {
        fillReceiverLocked();
        advanceTransmitterLocked(now);
    }
    if (const auto timeout = advanceTimeoutLocked(now)) {
        consider(*timeout);
    }
    updateInterruptLocked();
    return next;
}

uint64_t Uart::outputsVersion() const {
    std::lock_guard lock(m_mutex);
    return m_outputsVersion;
}

LineOutputs Uart::outputs() const {
    std::lock_guard lock(m_mutex);
    return m_lastOutputs;
}

void Uart::setWakeHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_wakeHook = std::move(hook);
}

void Uart::setFirstAccessHook(std::function<void()> hook) {
    m_firstAccessHook = std::move(hook);
    m_firstAccessPending.store(static_cast<bool>(m_firstAccessHook), std::memory_order_release);
}

void Uart::runFirstAccessHook() {
    std::call_once(m_firstAccessOnce, [this] {
        m_firstAccessHook();
        m_firstAccessPending.store(false, std::memory_order_release);
    });
}

void Uart::clearWakeRequest() {
    std::lock_guard lock(m_mutex);
    m_wakeRequested = false;
}

}  // namespace pc::serial
