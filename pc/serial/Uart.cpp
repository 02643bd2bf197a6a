#include "pc/serial/Uart.h"

#include <algorithm>

namespace pc::serial {

using namespace pc::uart;
using std::chrono::nanoseconds;

namespace {

// Characters that still arrive after the program drops RTS.
constexpr uint64_t RtsStopAllowance = 2;

}  // namespace

Uart::Uart(const Options& options, Pic& pic) : m_options(options), m_pic(pic) {
    updateCharacterTimeLocked();
    m_lastOutputs.settings = settingsLocked();
    updateFastPathLocked();
}

Uart::~Uart() {
    std::lock_guard lock(m_mutex);
    m_irqLevel.store(false, std::memory_order_release);
    m_pic.follow(m_options.irq, m_irqLevel);
}

Uart::Locked::Locked(const Uart& uart) : m_uart(const_cast<Uart&>(uart)) { m_uart.m_mutex.lock(); }

Uart::Locked::~Locked() {
    m_uart.updateFastTransmitLocked();
    m_uart.updateReceiveMarksLocked();
    const bool changed = m_uart.m_irqChanged;
    m_uart.m_irqChanged = false;
    m_uart.m_mutex.unlock();
    if (changed) {
        m_uart.publishInterrupt();
    }
}

// Every change of the output is followed by a call here, and the Pic reads
// the output under its own lock: the line ends at the latest value even when
// two threads pass on changes in the opposite order.
void Uart::publishInterrupt() { m_pic.follow(m_options.irq, m_irqLevel); }

// --- program side -----------------------------------------------------------

// A port access reads the host clock only where the paced model needs the
// time: most of a handler's IIR, LSR and RBR reads do not (unpaced, none).
Uart::TimePoint Uart::timeOf(TimePoint given) {
    return given == ClockWhenNeeded ? std::chrono::steady_clock::now() : given;
}

uint8_t Uart::in8(uint16_t port) {
    const auto offset = static_cast<uint16_t>(port - m_options.base);
    // An interrupt handler's RBR, IIR and LSR reads stay off the lock.
    if (m_fastReceive.load(std::memory_order_acquire)) [[likely]] {
        if (offset == Register::Data) {
            return fastReadReceiver();
        }
        if (offset == Register::LineStatus) {
            return fastLineStatus();
        }
        if (offset == Register::InterruptId) {
            return fastInterruptId();
        }
    }
    return slowIn8(offset, ClockWhenNeeded);
}

PortDevice::Reader Uart::reader(uint16_t port) {
    switch (static_cast<uint16_t>(port - m_options.base)) {
        case Register::Data:
            return &readData;
        case Register::LineStatus:
            return &readLineStatus;
        case Register::InterruptId:
            return &readInterruptId;
        default:
            return nullptr;
    }
}

uint8_t Uart::readData(PortDevice& device, uint16_t port) {
    auto& uart = static_cast<Uart&>(device);
    if (uart.m_fastReceive.load(std::memory_order_acquire)) [[likely]] {
        return uart.fastReadReceiver();
    }
    return uart.slowIn8(static_cast<uint16_t>(port - uart.m_options.base), ClockWhenNeeded);
}

uint8_t Uart::readLineStatus(PortDevice& device, uint16_t port) {
    auto& uart = static_cast<Uart&>(device);
    if (uart.m_fastReceive.load(std::memory_order_acquire)) [[likely]] {
        return uart.fastLineStatus();
    }
    return uart.slowIn8(static_cast<uint16_t>(port - uart.m_options.base), ClockWhenNeeded);
}

uint8_t Uart::readInterruptId(PortDevice& device, uint16_t port) {
    auto& uart = static_cast<Uart&>(device);
    if (uart.m_fastReceive.load(std::memory_order_acquire)) [[likely]] {
        return uart.fastInterruptId();
    }
    return uart.slowIn8(static_cast<uint16_t>(port - uart.m_options.base), ClockWhenNeeded);
}

uint8_t Uart::read(uint16_t port, TimePoint now) {
    return slowIn8(static_cast<uint16_t>(port - m_options.base), now);
}

[[gnu::noinline]] uint8_t Uart::slowIn8(uint16_t offset, TimePoint now) {
    if (m_firstAccessPending.load(std::memory_order_acquire)) [[unlikely]] {
        runFirstAccessHook();
    }
    Locked lock(*this);
    return readRegisterLocked(offset, now);
}

void Uart::out8(uint16_t port, uint8_t value) {
    write(port, value, ClockWhenNeeded);
}

void Uart::write(uint16_t port, uint8_t value, TimePoint now) {
    if (m_firstAccessPending.load(std::memory_order_acquire)) [[unlikely]] {
        runFirstAccessHook();
    }
    if (m_nextWritePending.load(std::memory_order_acquire)) [[unlikely]] {
        runNextWriteHook();
    }
    const auto offset = static_cast<uint16_t>(port - m_options.base);
    if (offset == Register::Data && m_fastTransmit.load(std::memory_order_acquire) &&
        fastWriteTransmitter(value)) {
        return;
    }
    Locked lock(*this);
    writeRegisterLocked(offset, value, now);
}

// The byte goes on its way to the line at once, as the unpaced transmitter
// would move it there; false when that buffer is full (THR then holds it).
bool Uart::fastWriteTransmitter(uint8_t value) {
    const uint64_t head = m_lineTxHead.load(std::memory_order_relaxed);
    const uint64_t tail = m_lineTxTail.load(std::memory_order_acquire);
    if (head < tail || head - tail >= LineBufferBytes) {
        return false;
    }
    m_lineTx[head & (LineBufferBytes - 1)] = value;
    // Ordered against the I/O thread clearing its request before it takes:
    // either it sees this byte or this sees its request cleared.
    m_lineTxHead.store(head + 1, std::memory_order_seq_cst);
    if (!m_wakeRequested.load(std::memory_order_seq_cst)) {
        Locked lock(*this);
        requestWakeLocked();
    } else if (head + 1 - tail == LineBufferBytes / 2) [[unlikely]] {
        // Half full while the I/O thread gathers a streaming sender's
        // bytes: it comes now, before THR has to hold the sender.
        Locked lock(*this);
        if (m_wakeHook) {
            m_wakeHook();
        }
    }
    return true;
}

void Uart::updateFastTransmitLocked() {
    const bool empty = m_txFifo.empty();
    // Written only on a change: the handler's reads share their cache line.
    if (empty != m_fastTxEmpty.load(std::memory_order_relaxed)) {
        m_fastTxEmpty.store(empty, std::memory_order_release);
    }
    const bool fast = !m_options.paced && !loopbackLocked() && empty &&
                      (m_lcr & LineControl::DivisorLatchAccess) == 0 &&
                      (m_ier & InterruptEnable::TransmitterHoldingEmpty) == 0 &&
                      transmitterMayRunLocked();
    if (fast != m_fastTransmit.load(std::memory_order_relaxed)) {
        m_fastTransmit.store(fast, std::memory_order_release);
    }
}

// A byte that was already due when the receiver last looked at the clock
// (the I/O thread's batch, or an earlier read) is due now: a handler
// draining a batch reads the clock once, not once a byte.
Uart::TimePoint Uart::receiveTimeLocked(TimePoint given) {
    if (given != ClockWhenNeeded) {
        return given;
    }
    if (m_rxNextArrival + characterTimeLocked() <= m_rxClockSeen) {
        return m_rxClockSeen;
    }
    return std::chrono::steady_clock::now();
}

uint8_t Uart::readRegisterLocked(uint16_t offset, TimePoint now) {
    const bool dlab = (m_lcr & LineControl::DivisorLatchAccess) != 0;
    switch (offset) {
        case Register::Data:
            return dlab ? static_cast<uint8_t>(m_divisor) : readReceiverLocked(now);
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
            return readLineStatusLocked(now);
        case Register::ModemStatus:
            return readModemStatusLocked();
        case Register::Scratch:
            return m_scratch;
        default:
            return 0xFF;
    }
}

void Uart::writeRegisterLocked(uint16_t offset, uint8_t value, TimePoint now) {
    const bool dlab = (m_lcr & LineControl::DivisorLatchAccess) != 0;
    switch (offset) {
        case Register::Data:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0xFF00) | value);
                updateCharacterTimeLocked();
            } else {
                writeTransmitterLocked(value, now);
            }
            break;
        case Register::InterruptEnable:
            if (dlab) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0x00FF) | (value << 8));
                updateCharacterTimeLocked();
            } else {
                const uint8_t was = m_ier;
                m_ier = value & InterruptEnable::Mask;
                if (!(m_ier & InterruptEnable::TransmitterHoldingEmpty)) {
                    m_txRefillDue = false;  // what comes now is no refill
                }
                // Enabling the THRE interrupt while THR is empty reports it at once.
                if (!(was & InterruptEnable::TransmitterHoldingEmpty) &&
                    (m_ier & InterruptEnable::TransmitterHoldingEmpty) && m_txFifo.empty()) {
                    m_threPending = true;
                }
                updateFastPathLocked();
                updateInterruptLocked();
            }
            break;
        case Register::InterruptId:
            writeFifoControlLocked(value);
            break;
        case Register::LineControl:
            m_lcr = value;
            updateCharacterTimeLocked();
            updateFastPathLocked();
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

uint8_t Uart::readReceiverLocked(TimePoint now) {
    if (directReceiveLocked()) {
        if (m_line.available(m_lineLimit.load()) == 0) {
            return 0;
        }
        const uint8_t byte = m_line.front();
        m_line.drop(1);
        afterDirectTakeLocked();
        return byte;
    }
    if (m_rxFifo.empty()) {
        return 0;
    }
    const uint8_t byte = m_rxFifo.pop();
    ++m_rxActivity;
    // A time-out stays reported until the FIFO is empty, so a handler that
    // reads IIR before every byte drains the tail in one interrupt instead
    // of one byte per four character times.
    if (m_rxFifo.empty()) {
        m_timeoutPending = false;
    }
    // While a batch is out the I/O thread comes back by itself; more bytes
    // follow on the line, so no time-out is due before then either.
    const bool ioReturns = m_batchOut;
    if (m_rxWaitingForRoom) {
        // Bytes already due move up into the room at once, so a handler
        // drains a whole batch in one interrupt; the I/O thread is needed
        // again only once the due ones are all in.
        m_rxWaitingForRoom = false;
        advanceReceiverLocked(receiveTimeLocked(now));
        if (!m_rxWaitingForRoom && !ioReturns) {
            requestWakeLocked();
        }
    }
    // Below the trigger level each read restarts the time-out clock, which
    // the I/O thread keeps.
    if (fifoEnabledLocked() && !m_rxFifo.empty() && m_rxFifo.count < triggerLevelLocked() &&
        !ioReturns) {
        requestWakeLocked();
    }
    updateInterruptLocked();
    return byte;
}

// Unpaced: after a byte was taken straight from the line buffer.
void Uart::afterDirectTakeLocked() {
    const size_t left = m_line.available(m_lineLimit.load());
    if (left == 0) {
        m_timeoutPending = false;
    }
    if (m_lineFull.load() && m_line.room() >= LineBufferBytes / 2) {
        m_lineFull = false;
        requestWakeLocked();
    }
    if (fifoEnabledLocked() && left > 0 && left < triggerLevelLocked()) {
        requestWakeLocked();
    }
    updateInterruptLocked();
}

// The marks depend on the line's head and limit, the trigger level and
// the full line, never on the tail the lock-free reads move. Stored only
// when they change: the handler's reads share their cache line.
void Uart::updateReceiveMarksLocked() {
    const uint64_t end = std::min(m_line.head(), m_lineLimit.load(std::memory_order_relaxed));
    // From here on fewer than the trigger level are left (the interrupt
    // may drop, the time-out clock starts)...
    const uint64_t trigger = m_fastTrigger.load(std::memory_order_relaxed);
    uint64_t attention = end >= trigger ? end - trigger + 1 : 0;
    // ...or a full line has half its buffer free again.
    if (m_lineFull.load(std::memory_order_relaxed)) {
        const uint64_t head = m_line.head();
        attention =
            std::min(attention, head > LineBufferBytes / 2 ? head - LineBufferBytes / 2 : 0);
    }
    if (attention != m_rxAttention.load(std::memory_order_relaxed)) {
        m_rxAttention.store(attention, std::memory_order_relaxed);
    }
    if (end != m_rxEnd.load(std::memory_order_relaxed)) {
        m_rxEnd.store(end, std::memory_order_release);
    }
}

inline uint8_t Uart::fastInterruptId() const {
    const uint64_t end = m_rxEnd.load(std::memory_order_acquire);
    const uint64_t tail = m_line.tailPosition();
    const uint64_t level = end > tail ? end - tail : 0;
    uint8_t id = InterruptId::NonePending;
    if (level >= m_fastTrigger.load(std::memory_order_relaxed)) {
        id = InterruptId::ReceivedDataAvailable;
    } else if (level > 0 && m_timeoutPending.load(std::memory_order_relaxed)) {
        id = InterruptId::CharacterTimeout;
    }
    return static_cast<uint8_t>(id | (m_fastFifo.load(std::memory_order_relaxed) ? InterruptId::FifosEnabled : 0));
}

// Unpaced with no error to report, LSR is data ready and THR empty (the
// transmitter empties with it).
inline uint8_t Uart::fastLineStatus() const {
    uint8_t lsr = m_fastTxEmpty.load(std::memory_order_acquire)
                      ? static_cast<uint8_t>(LineStatus::TransmitterHoldingEmpty |
                                             LineStatus::TransmitterEmpty)
                      : 0;
    if (m_rxEnd.load(std::memory_order_acquire) > m_line.tailPosition()) {
        lsr |= LineStatus::DataReady;
    }
    return lsr;
}

// Positions only, no lock: the lock only where the interrupt line or the
// I/O thread may need to change (the attention mark).
inline uint8_t Uart::fastReadReceiver() {
    const uint64_t end = m_rxEnd.load(std::memory_order_acquire);
    const uint64_t tail = m_line.tailPosition();
    if (end <= tail) [[unlikely]] {
        return 0;
    }
    const uint8_t byte = m_line.at(tail);
    m_line.setTail(tail + 1);
    if (tail + 1 >= m_rxAttention.load(std::memory_order_relaxed)) [[unlikely]] {
        afterFastTake();
    }
    return byte;
}

void Uart::afterFastTake() {
    Locked lock(*this);
    afterDirectTakeLocked();
}

void Uart::updateFastPathLocked() {
    const bool dlab = (m_lcr & LineControl::DivisorLatchAccess) != 0;
    const bool fifo = fifoEnabledLocked();
    m_fastFifo.store(fifo);
    m_fastTrigger.store(fifo ? triggerLevelLocked() : 1);
    // Only the received-data interrupt: other sources, DLAB and loopback
    // need the full model.
    m_fastReceive.store(directReceiveLocked() && !dlab &&
                        m_ier == InterruptEnable::ReceivedDataAvailable && m_lsrErrors == 0);
}

void Uart::writeTransmitterLocked(uint8_t value, TimePoint now) {
    if (m_options.paced) {
        now = timeOf(now);
    }
    if (m_options.paced && m_txFifo.empty() &&
        (!(m_txRefillDue || m_txPolledRefillDue) || now - m_txNextStart > PacingCatchUp)) {
        // An idle transmitter starts the character now; lateness is made up
        // only for characters that were already waiting, and for the refill
        // answering the THRE interrupt or a poll that saw THR go empty: a
        // PC's handler or polling loop answers well within the character in
        // the shift register, so the host's delay in running it is not the
        // line's.
        m_txNextStart = std::max(m_txNextStart, now);
    }
    const bool polledRefill = m_txPolledRefillDue;
    m_txRefillDue = false;
    m_txPollSawFull = false;
    m_txPolledRefillDue = false;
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
        advanceTransmitterLocked(now);
        // Still behind the schedule, the refill's byte left at once: the
        // loop's next bytes, written without another poll, continue it.
        m_txPolledRefillDue = polledRefill && m_txFifo.empty();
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
        if (directReceiveLocked()) {
            m_line.drop(std::min(m_line.available(m_lineLimit.load()), receiveCapacityLocked()));
        }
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
    updateFastPathLocked();
    requestWakeLocked();
    updateInterruptLocked();
}

void Uart::writeModemControlLocked(uint8_t value) {
    const bool rtsWas = (m_mcr & ModemControl::Rts) != 0;
    const bool rtsNow = (value & ModemControl::Rts) != 0;
    const bool loopbackWas = loopbackLocked();
    if (rtsWas && !rtsNow) {
        // The far end finishes what is in flight, then holds; what is
        // already in the FIFO stays there.
        const uint64_t inFifo = directReceiveLocked()
                                    ? std::min(m_line.available(m_lineLimit.load()), receiveCapacityLocked())
                                    : 0;
        m_lineLimit = m_line.tail() + inFifo + RtsStopAllowance;
    } else if (rtsNow) {
        m_lineLimit = ReceiveRing::NoLimit;
    }
    m_mcr = value & ModemControl::Mask;
    m_mcrWritten = true;
    if (loopbackWas && !loopbackLocked()) {
        m_rxFifo.clear();  // loopback bytes do not outlive loopback
    }
    updateFastPathLocked();
    updateModemInputsLocked();
    noteOutputsLocked();
    requestWakeLocked();
    updateInterruptLocked();
}

uint8_t Uart::readLineStatusLocked(TimePoint now) {
    // Only a transmitter still sending depends on the time.
    if (m_options.paced && (!m_txFifo.empty() || m_txShiftBusyUntil != TimePoint{})) {
        now = timeOf(now);
        if (now >= m_txShiftBusyUntil) {
            m_txShiftBusyUntil = TimePoint{};
        }
    }
    if (m_options.paced && !m_txFifo.empty()) {
        advanceTransmitterLocked(now);
    }
    uint8_t lsr = m_lsrErrors;
    if (receiveLevelLocked() > 0) {
        lsr |= LineStatus::DataReady;
    }
    if (m_txFifo.empty()) {
        lsr |= LineStatus::TransmitterHoldingEmpty;
        if (!m_options.paced || m_txShiftBusyUntil == TimePoint{} || now >= m_txShiftBusyUntil) {
            lsr |= LineStatus::TransmitterEmpty;
        }
        m_txPolledRefillDue = m_txPolledRefillDue || m_txPollSawFull;
    } else {
        m_txPollSawFull = m_options.paced;
    }
    if (m_lsrErrors) {
        m_lsrErrors = 0;
        updateFastPathLocked();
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
        const size_t level = receiveLevelLocked();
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
    m_irqLevel.store(active, std::memory_order_release);
    m_irqChanged = true;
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
    if (m_borrower != nullptr) {
        outputs.dteLines |= cable::DteLine::Rts;
    }
    if (m_lcr & LineControl::Break) {
        outputs.dteLines |= cable::DteLine::Break;
    }
    outputs.settings = (m_lcr & LineControl::DivisorLatchAccess) ? m_lastOutputs.settings
                                                                 : settingsLocked();
    if (outputs.dteLines != m_lastOutputs.dteLines || outputs.linesSet != m_lastOutputs.linesSet ||
        !(outputs.settings == m_lastOutputs.settings)) {
        m_lastOutputs = outputs;
        m_outputsVersion.store(m_outputsVersion.load(std::memory_order_relaxed) + 1,
                               std::memory_order_release);
        requestWakeLocked();
    }
}

bool Uart::fifoEnabledLocked() const { return (m_fcr & FifoControl::Enable) != 0; }

size_t Uart::receiveCapacityLocked() const { return fifoEnabledLocked() ? 16 : 1; }

size_t Uart::transmitCapacityLocked() const { return fifoEnabledLocked() ? 16 : 1; }

uint8_t Uart::triggerLevelLocked() const {
    return FifoControl::TriggerLevels[(m_fcr & FifoControl::TriggerMask) >> FifoControl::TriggerShift];
}

size_t Uart::receiveLevelLocked() const {
    if (directReceiveLocked()) {
        return std::min(m_line.available(m_lineLimit.load()), receiveCapacityLocked());
    }
    return m_rxFifo.count;
}

bool Uart::receiverServicedLocked() const {
    return (m_ier & InterruptEnable::ReceivedDataAvailable) && (m_mcr & ModemControl::Out2) &&
           !loopbackLocked() && !(m_pic.mask() & (1u << m_options.irq));
}

bool Uart::transmitterMayRunLocked() const {
    return loopbackLocked() || (m_msr & ModemStatus::ClearToSend);
}

// Kept, not worked out on every use: the paced receiver needs it for each
// byte a handler reads.
void Uart::updateCharacterTimeLocked() {
    const int dataBits = 5 + (m_lcr & LineControl::WordLengthMask);
    const bool parity = (m_lcr & LineControl::ParityEnable) != 0;
    // Start bit, data, parity, stop bits (1.5 for 5-bit words), in half bits.
    int halfBits = 2 * (1 + dataBits + (parity ? 1 : 0));
    halfBits += (m_lcr & LineControl::TwoStopBits) ? (dataBits == 5 ? 3 : 4) : 2;
    const uint32_t divisor = m_divisor == 0 ? 65536u : m_divisor;
    // One bit lasts divisor / 115200 s.
    m_characterTime = nanoseconds(static_cast<int64_t>(halfBits) * divisor * 1'000'000'000LL /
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

}  // namespace pc::serial
