// The UART's line side: what the port's I/O thread calls to move bytes and
// control lines, and the pacing of both directions at the character rate.

#include <algorithm>
#include <cstring>

#include "pc/serial/LineBorrower.h"
#include "pc/serial/Uart.h"

namespace pc::serial {

using namespace pc::uart;
using std::chrono::nanoseconds;

namespace {

// Character times of silence before the 16550 reports a time-out.
constexpr int TimeoutCharacters = 4;

}  // namespace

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
    updateFastPathLocked();
}

// Paced: line bytes enter the FIFO one character time apart.
void Uart::advanceReceiverLocked(TimePoint now) {
    if (loopbackLocked()) {
        return;
    }
    const nanoseconds charTime = characterTimeLocked();
    if (m_rxNextArrival < now - PacingCatchUp) {
        m_rxNextArrival = now - PacingCatchUp;
    }
    m_rxClockSeen = std::max(m_rxClockSeen, now);
    // Looked at only once the FIFO is full (it takes the 8259's lock).
    std::optional<bool> serviced;
    while (m_line.available(m_lineLimit.load()) > 0 && m_rxNextArrival + charTime <= now) {
        if (!m_inputChanges.empty() && m_inputChanges.front().position <= m_line.tail()) {
            // A change that came before this byte shows before it does.
            applyDueInputChangesLocked();
        }
        if (m_rxFifo.count >= receiveCapacityLocked() &&
            (serviced ? *serviced : *(serviced = receiverServicedLocked()))) {
            // The program is draining the FIFO: the byte waits on the line
            // and arrives as soon as there is room.
            m_rxWaitingForRoom = true;
            break;
        }
        receiveIntoFifoLocked(m_line.front());
        m_line.drop(1);
        m_rxNextArrival += charTime;
    }
    applyDueInputChangesLocked();
    if (m_lineFull.load() && m_line.room() >= LineBufferBytes / 2) {
        // The I/O thread reads the line again; it may be waiting with no
        // timer while the program's idle waits release the batches.
        m_lineFull = false;
        requestWakeLocked();
    }
}

// With more bytes waiting on the line than the FIFO holds, the due ones are
// released at a coarse timer: each still enters the FIFO no sooner than its
// own due time, but the line side wakes once per batch instead of once per
// character, and the handler's reads in between need not wake it. Only for
// an interrupt handler, which takes a batch in one go: a program polling LSR
// gets each byte at its time, as it would lose the rest of a batch to
// overrun.
bool Uart::releaseBatchLocked(TimePoint now) {
    advanceReceiverLocked(now);
    if (m_line.available(m_lineLimit.load()) > receiveCapacityLocked() &&
        receiverServicedLocked()) {
        // A release by the line side while the program's wait has the next
        // one leaves its time as the program was told it.
        if (!m_batchOut || !m_batchToProgram) {
            m_batchDue = now + BatchInterval;
        }
        m_batchOut = true;
    } else {
        m_batchOut = false;
    }
    return m_batchOut;
}

void Uart::armBatchTimerLocked(bool programInCharge) {
    std::optional<TimePoint> due;
    if (m_batchOut) {
        if (!programInCharge) {
            due = m_batchDue;
        } else if (m_batchTimerArmed && *m_batchTimerArmed >= m_batchDue + BatchInterval / 2) {
            return;  // the backstop stands
        } else {
            due = m_batchDue + BatchBackstop;
        }
    }
    if (due != m_batchTimerArmed) {
        m_batchTimerArmed = due;
        if (m_batchTimer) {
            m_batchTimer(due);
        }
    }
}

void Uart::advanceTransmitterLocked(TimePoint now) {
    const bool paced = m_options.paced;
    const nanoseconds charTime = paced ? characterTimeLocked() : nanoseconds(0);
    if (paced && m_txNextStart < now - PacingCatchUp) {
        m_txNextStart = now - PacingCatchUp;
    }
    bool emptied = false;
    while (!m_txFifo.empty() && transmitterMayRunLocked() && lineTxCount() < LineBufferBytes &&
           (!paced || m_txNextStart <= now)) {
        const uint64_t head = m_lineTxHead.load(std::memory_order_relaxed);
        m_lineTx[head & (LineBufferBytes - 1)] = m_txFifo.pop();
        m_lineTxHead.store(head + 1, std::memory_order_release);
        if (paced) {
            m_txNextStart += charTime;
            m_txShiftBusyUntil = m_txNextStart;
        }
        emptied = m_txFifo.empty();
    }
    if (emptied && (m_ier & InterruptEnable::TransmitterHoldingEmpty)) {
        m_threPending = true;
        m_txRefillDue = true;
        updateInterruptLocked();
    }
}

std::optional<Uart::TimePoint> Uart::advanceTimeoutLocked(TimePoint now) {
    const size_t level = receiveLevelLocked();
    if (!fifoEnabledLocked() || level == 0 || level >= triggerLevelLocked() || m_timeoutPending) {
        m_timeoutSeenActivity = ~uint64_t{0};
        return std::nullopt;
    }
    // Unpaced, the FIFO changes whenever the line buffer's ends move.
    const uint64_t activity = directReceiveLocked()
                                  ? m_line.tail() + std::min(m_line.head(), m_lineLimit.load())
                                  : m_rxActivity;
    const nanoseconds timeout = TimeoutCharacters * characterTimeLocked();
    if (m_timeoutSeenActivity != activity) {
        m_timeoutSeenActivity = activity;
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
    if (!m_wakeRequested.load(std::memory_order_relaxed) && m_wakeHook) {
        m_wakeRequested.store(true, std::memory_order_relaxed);
        m_wakeHook();
    }
}

// --- line side -------------------------------------------------------------

size_t Uart::lineReceiveRoom() const {
    if (m_lent.load(std::memory_order_acquire)) {
        Locked lock(*this);
        if (m_borrower != nullptr) {
            return m_borrower->roomFromLine();
        }
    }
    return m_line.room();
}

void Uart::lineReceive(std::span<const uint8_t> bytes, TimePoint now) {
    Locked lock(*this);
    if (m_borrower != nullptr) {
        m_borrower->fromLine(bytes);
        return;
    }
    if (m_options.paced && m_line.available(ReceiveRing::NoLimit) == 0 && !bytes.empty()) {
        // The first character of a burst starts arriving now.
        m_rxNextArrival = std::max(m_rxNextArrival, now);
    }
    m_line.push(bytes);
    if (m_line.room() < LineBufferBytes / 4) {
        m_lineFull = true;
    }
    if (directReceiveLocked()) {
        updateInterruptLocked();
    }
}

size_t Uart::lineTakeTransmitted(std::span<uint8_t> out) {
    Locked lock(*this);
    if (m_borrower != nullptr) {
        const size_t taken = m_borrower->toLine(out);
        m_lineTaken += taken;
        return taken;
    }
    const size_t take = std::min(out.size(), lineTxCount());
    m_lineTaken += take;
    const uint64_t tail = m_lineTxTail.load(std::memory_order_relaxed);
    const size_t at = static_cast<size_t>(tail & (LineBufferBytes - 1));
    const size_t first = std::min(take, LineBufferBytes - at);
    std::memcpy(out.data(), m_lineTx.get() + at, first);
    std::memcpy(out.data() + first, m_lineTx.get(), take - first);
    m_lineTxTail.store(tail + take, std::memory_order_release);
    if (!m_options.paced && take > 0) {
        advanceTransmitterLocked(TimePoint{});
    }
    return take;
}

void Uart::setLineInputs(uint8_t dceLines) {
    Locked lock(*this);
    m_farInputs = dceLines;
    if ((dceLines & cable::DceLine::Dcd) == 0) {
        m_callBegan.reset();
    }
    if (m_borrower != nullptr) {
        m_borrower->linesFromLine(dceLines);
    }
    // Unpaced, the bytes before the change are the program's to read
    // already. A lent line hands both to the borrower in order.
    const bool behindBytes = m_options.paced && m_borrower == nullptr &&
                             (!m_inputChanges.empty() || m_line.available(ReceiveRing::NoLimit) > 0);
    if (behindBytes) {
        m_inputChanges.push_back({m_line.head(), dceLines});
        applyLineInputsLocked(static_cast<uint8_t>((m_lineInputs & ~cable::DceLine::Cts) |
                                                   (dceLines & cable::DceLine::Cts)));
    } else {
        m_inputChanges.clear();
        applyLineInputsLocked(dceLines);
    }
    if (!m_options.paced) {
        advanceTransmitterLocked(TimePoint{});
    }
    updateInterruptLocked();
}

void Uart::applyLineInputsLocked(uint8_t dceLines) {
    m_lineInputs = dceLines;
    updateModemInputsLocked();
}

// The changes whose bytes the receiver has taken, CTS always as last reported.
void Uart::applyDueInputChangesLocked() {
    if (m_inputChanges.empty()) {
        return;
    }
    const uint64_t taken = m_line.tail();
    while (!m_inputChanges.empty() && m_inputChanges.front().position <= taken) {
        const uint8_t lines = m_inputChanges.front().dceLines;
        m_inputChanges.pop_front();
        applyLineInputsLocked(static_cast<uint8_t>((lines & ~cable::DceLine::Cts) |
                                                   (m_farInputs & cable::DceLine::Cts)));
    }
    updateInterruptLocked();
}

// The call age comes with the far end's DCD, which may still wait behind bytes.
void Uart::setCallBegan(TimePoint began) {
    Locked lock(*this);
    if ((m_farInputs & cable::DceLine::Dcd) != 0) {
        m_callBegan = began;
    }
}

std::optional<Uart::TimePoint> Uart::callBegan() const {
    Locked lock(*this);
    if ((m_lineInputs & cable::DceLine::Dcd) == 0) {
        return std::nullopt;
    }
    return m_callBegan;
}

std::optional<Uart::TimePoint> Uart::service(TimePoint now) {
    Locked lock(*this);
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next) {
            next = t;
        }
    };
    if (m_options.paced) {
        const bool batched = releaseBatchLocked(now);
        advanceTransmitterLocked(now);
        const nanoseconds charTime = characterTimeLocked();
        if (batched) {
            if (!m_batchTimer) {
                consider(m_batchDue);
            }
        } else if (m_line.available(m_lineLimit.load()) > 0 && !loopbackLocked() &&
                   !m_rxWaitingForRoom) {
            consider(m_rxNextArrival + charTime);
        }
        if (!m_txFifo.empty() && transmitterMayRunLocked() && lineTxCount() < LineBufferBytes) {
            // The characters in the FIFO go on the line together when the
            // last of them starts, if that is within a batch interval: one
            // wake-up per FIFO instead of one per character. Each one still
            // leaves the FIFO no sooner than its own start.
            const TimePoint lastStart =
                m_txNextStart + static_cast<int64_t>(m_txFifo.count - 1) * charTime;
            consider(std::min(lastStart, std::max(m_txNextStart, now + BatchInterval)));
        }
    } else {
        advanceTransmitterLocked(now);
    }
    if (const auto timeout = advanceTimeoutLocked(now)) {
        consider(*timeout);
    }
    armBatchTimerLocked(m_batchToProgram);
    updateInterruptLocked();
    return next;
}

void Uart::setBatchTimer(std::function<void(std::optional<TimePoint>)> arm) {
    Locked lock(*this);
    m_batchTimer = std::move(arm);
    m_batchTimerArmed.reset();
    armBatchTimerLocked(m_batchToProgram);
}

std::optional<Uart::TimePoint> Uart::takeBatchInIdleWait() {
    if (!m_options.paced) {
        return std::nullopt;
    }
    Locked lock(*this);
    if (!m_batchOut) {
        return std::nullopt;
    }
    m_batchToProgram = true;
    armBatchTimerLocked(true);
    return m_batchDue;
}

void Uart::idleWaitOver(TimePoint now) {
    Locked lock(*this);
    if (!m_batchToProgram) {
        return;
    }
    m_batchToProgram = false;
    if (m_batchOut && now >= m_batchDue) {
        const bool batched = releaseBatchLocked(now);
        const bool timeoutDue = advanceTimeoutLocked(now).has_value();
        // Bytes that now come one at a time, each at its own time, and a
        // time-out to keep are the line side's to time.
        if (!batched || timeoutDue) {
            requestWakeLocked();
        }
        updateInterruptLocked();
    }
    // The program goes on; its next wait most likely takes the next batch.
    armBatchTimerLocked(true);
}

uint64_t Uart::outputsVersion() const { return m_outputsVersion.load(std::memory_order_acquire); }

LineOutputs Uart::outputs() const {
    Locked lock(*this);
    return m_lastOutputs;
}

void Uart::setWakeHook(std::function<void()> hook) {
    Locked lock(*this);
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

void Uart::setNextWriteHook(std::function<void()> hook) {
    std::lock_guard lock(m_nextWriteMutex);
    m_nextWriteHook = std::move(hook);
    m_nextWritePending.store(static_cast<bool>(m_nextWriteHook), std::memory_order_release);
}

void Uart::runNextWriteHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(m_nextWriteMutex);
        if (!m_nextWritePending.exchange(false, std::memory_order_acq_rel)) {
            return;
        }
        hook = std::move(m_nextWriteHook);
        m_nextWriteHook = nullptr;
    }
    hook();
}

void Uart::clearWakeRequest(bool comingBack) {
    Locked lock(*this);
    m_wakeRequested.store(comingBack, std::memory_order_seq_cst);
}

bool Uart::transmitIdle() const {
    std::lock_guard lock(m_mutex);
    return m_txFifo.empty() && lineTxCount() == 0;
}

// Seen after the request is cleared: a byte put by the lock-free THR write
// before it looked at the request is counted here.
size_t Uart::lineTxCount() const {
    const uint64_t head = m_lineTxHead.load(std::memory_order_seq_cst);
    const uint64_t tail = m_lineTxTail.load(std::memory_order_relaxed);
    return head > tail ? static_cast<size_t>(std::min<uint64_t>(head - tail, LineBufferBytes)) : 0;
}

// --- state taken over ------------------------------------------------------

UartState Uart::state() const {
    std::lock_guard lock(m_mutex);
    // The far end's lines as it last reported them: the UART that takes
    // over gets its bytes through the line, not from this receiver.
    return UartState{m_ier, m_lcr, m_mcr, m_scratch, m_fcr, m_divisor, m_mcrWritten, m_farInputs};
}

void Uart::restoreState(const UartState& state) {
    std::lock_guard lock(m_mutex);
    m_ier = state.ier & 0x0F;
    m_lcr = state.lcr;
    m_mcr = state.mcr & ModemControl::Mask;
    m_scratch = state.scratch;
    m_fcr = m_options.kind == UartKind::Ns8250 ? 0 : state.fcr;
    m_divisor = state.divisor;
    updateCharacterTimeLocked();
    m_mcrWritten = state.mcrWritten;
    m_lineInputs = state.lineInputs;
    m_farInputs = state.lineInputs;
    m_inputChanges.clear();
    m_lineLimit = (m_mcr & ModemControl::Rts) ? ReceiveRing::NoLimit : m_line.tail();
    updateModemInputsLocked();
    m_msr &= static_cast<uint8_t>(~ModemStatus::Deltas);
    updateFastPathLocked();
    updateFastTransmitLocked();
    updateReceiveMarksLocked();
    noteOutputsLocked();
    requestWakeLocked();
    updateInterruptLocked();
}

// --- the line lent ----------------------------------------------------------

void Uart::lendLine(LineBorrower& borrower) {
    Locked lock(*this);
    m_borrower = &borrower;
    borrower.linesFromLine(m_farInputs);
    m_lent.store(true, std::memory_order_release);
    noteOutputsLocked();
    requestWakeLocked();
}

void Uart::takeLineBack() {
    Locked lock(*this);
    m_borrower = nullptr;
    m_lent.store(false, std::memory_order_release);
    noteOutputsLocked();
    // The receiver may have bytes waiting and the transmitter bytes held.
    if (m_lineFull.load() && m_line.room() >= LineBufferBytes / 2) {
        m_lineFull = false;
    }
    requestWakeLocked();
    updateInterruptLocked();
}

void Uart::borrowerReady() {
    Locked lock(*this);
    requestWakeLocked();
}

bool Uart::borrowerWantsInput() const {
    Locked lock(*this);
    return m_borrower == nullptr || m_borrower->roomFromLine() > 0;
}

}  // namespace pc::serial
