#pragma once
// One 8250 / 16550A UART on the port bus (registers in UartRegisterMap.h).
//
// The program side (in8/out8) runs on the program's thread and in its
// interrupt handler; the line side runs on the port's I/O thread
// (ComPort), which moves bytes between the attached line and the UART.
// One mutex keeps the two consistent.
//
// Receiving: bytes from the line wait in a line buffer and enter the FIFO
// (16 bytes, or the single holding register with the FIFO off) when it has
// room, paced at the programmed character rate. Unpaced, the FIFO is the
// head of the line buffer itself, and the handler's IIR, LSR and RBR reads
// take a lock-free path, so a flood reaches the program at host speed.
// Only when the program leaves the receiver unserviced (receive interrupt not
// enabled, OUT2 off, or the IRQ masked at the 8259) does a paced line keep
// delivering into a full FIFO and lose bytes with overrun set; a serviced
// UART never loses a byte to host scheduling.
//
// Transmitting: THR (or the 16-byte transmit FIFO) feeds a shift register
// that puts one character per character time on the line (paced), or at
// once (unpaced). The transmitter holds while CTS is low. A refill written
// in answer to the THRE interrupt, or by a program that polled LSR and saw
// THR go from full to empty, continues the line's schedule: the host's
// delay in running the handler or the loop is made up (within
// PacingCatchUp), as a PC's would have answered within the character in
// the shift register.
//
// Line input changes keep their place in the byte stream: paced, a change
// that arrives while bytes from before it still wait on the line takes
// effect once the receiver has taken those bytes, as a modem drops DCD only
// after what it received before the carrier loss. CTS, which holds the
// transmitter, takes effect at once.
//
// The line can be lent (lendLine) to a LineBorrower, a child program's
// relay: bytes from the line then go to the borrower instead of the
// receiver, the borrower's bytes go on the line instead of the
// transmitter's (which keeps what the program writes until the line is
// back), and the far end sees RTS raised, since the borrower's flow control
// is its own back-pressure. DTR, break and the line settings stay as the
// program set them, so a call is kept across the loan.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/serial/CableCodec.h"
#include "pc/serial/ReceiveRing.h"
#include "pc/serial/UartRegisterMap.h"

namespace pc::serial {

enum class UartKind : uint8_t { Ns8250, Ns16550A };

// The UART's outputs as the attached line sees them.
struct LineOutputs {
    uint8_t dteLines = 0;  // cable::DteLine bits (DTR, RTS, break)
    bool linesSet = false;  // false until the program first writes MCR
    cable::LineSettings settings;
};

class LineBorrower;

// The registers a program set, as another UART can take them over (a child
// of the virtual PC continues its parent's port).
struct UartState {
    uint8_t ier = 0;
    uint8_t lcr = 0x03;
    uint8_t mcr = 0;
    uint8_t scratch = 0;
    uint8_t fcr = 0;
    uint16_t divisor = 48;
    bool mcrWritten = false;
    uint8_t lineInputs = 0;  // cable::DceLine bits from the far end
};

class Uart final : public PortDevice {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    struct Options {
        uint16_t base = 0x3F8;
        int irq = 4;
        UartKind kind = UartKind::Ns16550A;
        bool paced = true;
    };

    Uart(const Options& options, Pic& pic);
    // A UART taken off the machine releases its interrupt line.
    ~Uart() override;
    Uart(const Uart&) = delete;
    Uart& operator=(const Uart&) = delete;

    uint16_t base() const { return m_options.base; }
    int irq() const { return m_options.irq; }
    UartKind kind() const { return m_options.kind; }
    bool paced() const { return m_options.paced; }
    // Nothing the program wrote waits in the transmitter any more.
    bool transmitIdle() const;

    // Port bus accesses: the time is read from the host clock only where the
    // paced model needs it.
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;
    // RBR, IIR and LSR straight from the bus's table.
    Reader reader(uint16_t port) override;
    // The same accesses at a given time.
    uint8_t read(uint16_t port, TimePoint now);
    void write(uint16_t port, uint8_t value, TimePoint now);

    // The program's register settings and the far end's lines; restoring
    // them sets no interrupt and no delta bits.
    UartState state() const;
    void restoreState(const UartState& state);

    // --- Line side (the port's I/O thread) ---

    // Room left in the line receive buffer; the line reads no more than this.
    size_t lineReceiveRoom() const;
    // False while the line buffer is nearly full: the I/O thread then leaves
    // the line unread until the program has taken half of it (and is woken
    // then), instead of trickling in a few bytes at a time.
    bool lineWantsInput() const {
        if (m_lent.load(std::memory_order_acquire)) {
            return borrowerWantsInput();
        }
        return !m_lineFull.load(std::memory_order_acquire);
    }
    // Bytes that arrived from the far end, now or at `now`.
    void lineReceive(std::span<const uint8_t> bytes) {
        lineReceive(bytes, std::chrono::steady_clock::now());
    }
    void lineReceive(std::span<const uint8_t> bytes, TimePoint now);
    // Takes bytes that the transmitter has put on the line.
    size_t lineTakeTransmitted(std::span<uint8_t> out);
    // CTS, DSR, DCD, RI from the far end (cable::DceLine bits).
    void setLineInputs(uint8_t dceLines);
    // When the call on the line began, as the far end reports it (a modem
    // keeps a call up across program runs); none while DCD is low.
    void setCallBegan(TimePoint began);
    [[nodiscard]] std::optional<TimePoint> callBegan() const;
    // Runs the pacing and the character time-out; returns when it next has
    // work to do by time alone. The release of a paced line's next batch
    // goes to the batch timer, if one is set (setBatchTimer), else it is
    // among the times returned.
    std::optional<TimePoint> service(TimePoint now);
    // The line side's timer for batches: called under the UART's lock with
    // the time the line side is to release the next batch (while the
    // program's idle waits release them, a backstop behind it), or none (no
    // batch out), whenever that changes. Any thread may re-arm it, so a timer
    // the line side waits on need not wake it.
    void setBatchTimer(std::function<void(std::optional<TimePoint>)> arm);
    // Changes whenever outputs() changes.
    uint64_t outputsVersion() const;
    LineOutputs outputs() const;

    // Called (on the program's thread) when the line side has work to do:
    // bytes to send, changed outputs, room in a full receiver. Cheap: called
    // at most once until the I/O thread runs again (see clearWakeRequest).
    void setWakeHook(std::function<void()> hook);
    // The I/O thread calls this when it wakes, before looking at the UART.
    // comingBack: it returns by itself within a moment (a sender streams),
    // so until its next call nothing needs to wake it, and a program writing
    // THR asks for no wake-up per pass; only a transmit buffer half full
    // still wakes it at once.
    void clearWakeRequest(bool comingBack = false);
    // Bytes taken for the line so far (lineTakeTransmitted), on the I/O thread.
    uint64_t lineTakenCount() const { return m_lineTaken; }

    // Runs once, on the thread of the program's first register access and
    // before it: a line attached on demand connects here.
    void setFirstAccessHook(std::function<void()> hook);
    // Runs once, on the thread of the program's next register write and
    // before it; may be set again from any thread: a line that went away is
    // attached again when the program next drives the port.
    void setNextWriteHook(std::function<void()> hook);

    // --- The program's idle wait (the program's thread) ---

    // While a paced line is released in batches, the program about to wait
    // for events takes the next release itself: returns its time (the wait
    // ends then at the latest), and the line side's timer stays behind it as
    // a backstop (BatchBackstop), so the line side is not woken for it. None
    // when no batch is out.
    std::optional<TimePoint> takeBatchInIdleWait();
    // The wait is over: if the batch is due by `now`, releases it here (its
    // interrupt is raised from this thread); should the program not wait
    // again, the backstop releases the next one.
    void idleWaitOver(TimePoint now);

    // --- The line lent (any thread) ---

    // The borrower is called only under the UART's lock: once takeLineBack()
    // has returned it is never called again.
    void lendLine(LineBorrower& borrower);
    void takeLineBack();
    // The borrower has bytes for the line, or room again: wakes the I/O thread.
    void borrowerReady();

    static constexpr size_t LineBufferBytes = ReceiveRing::Capacity;
    // How often a paced line under load has its due bytes released.
    static constexpr std::chrono::milliseconds BatchInterval{10};
    // How far a paced line may fall behind and catch up in a burst (host
    // scheduling delays); beyond this the lost time is not made up.
    static constexpr std::chrono::milliseconds PacingCatchUp{50};
    // While the program's idle waits release the batches, the line side's
    // timer is the backstop for a program that stops waiting: set this far
    // behind the next batch and moved only once the batch comes within half
    // an interval of it, so it is re-armed every second batch instead of
    // stopped and started at every one. A program that stops waiting gets
    // its next batch at most this much later; those after it come at the
    // batch interval.
    static constexpr std::chrono::milliseconds BatchBackstop{2 * BatchInterval};

private:
    // The UART's lock. Released, it passes a changed interrupt output on to
    // the Pic: raised under the lock, the handler started at once on the
    // delivery thread would block on the lock at its first register read,
    // waking that thread twice where once will do.
    class Locked {
    public:
        explicit Locked(const Uart& uart);
        ~Locked();
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        Uart& m_uart;
    };
    void publishInterrupt();

    template <size_t N>
    struct ByteRing {
        std::array<uint8_t, N> bytes{};
        size_t head = 0, count = 0;
        bool empty() const { return count == 0; }
        void push(uint8_t b) {
            bytes[(head + count) % N] = b;
            ++count;
        }
        uint8_t pop() {
            const uint8_t b = bytes[head];
            head = (head + 1) % N;
            --count;
            return b;
        }
        void clear() { head = count = 0; }
    };

    // Registers (Uart.cpp).
    // Passed by in8/out8: the host clock is read only where it is needed.
    static constexpr TimePoint ClockWhenNeeded{};
    static TimePoint timeOf(TimePoint given);
    uint8_t slowIn8(uint16_t offset, TimePoint now);
    uint8_t readRegisterLocked(uint16_t offset, TimePoint now);
    void writeRegisterLocked(uint16_t offset, uint8_t value, TimePoint now);
    uint8_t readReceiverLocked(TimePoint now);
    TimePoint receiveTimeLocked(TimePoint given);
    void writeTransmitterLocked(uint8_t value, TimePoint now);
    void writeFifoControlLocked(uint8_t value);
    void writeModemControlLocked(uint8_t value);
    uint8_t readLineStatusLocked(TimePoint now);
    uint8_t readModemStatusLocked();
    uint8_t interruptIdLocked() const;
    void updateInterruptLocked();
    void updateModemInputsLocked();
    void applyLineInputsLocked(uint8_t dceLines);
    void applyDueInputChangesLocked();
    void noteOutputsLocked();
    void updateFastPathLocked();

    // The lock-free receive path (unpaced, not in loopback).
    static uint8_t readData(PortDevice& device, uint16_t port);
    static uint8_t readLineStatus(PortDevice& device, uint16_t port);
    static uint8_t readInterruptId(PortDevice& device, uint16_t port);
    void updateReceiveMarksLocked();
    [[gnu::noinline]] void afterFastTake();
    uint8_t fastInterruptId() const;
    uint8_t fastLineStatus() const;
    bool fastWriteTransmitter(uint8_t value);
    void updateFastTransmitLocked();
    uint8_t fastReadReceiver();
    void afterDirectTakeLocked();

    bool fifoEnabledLocked() const;
    size_t receiveCapacityLocked() const;
    size_t transmitCapacityLocked() const;
    uint8_t triggerLevelLocked() const;
    bool loopbackLocked() const { return (m_mcr & uart::ModemControl::Loopback) != 0; }
    // Unpaced and not in loopback: the FIFO is the head of the line buffer.
    bool directReceiveLocked() const { return !m_options.paced && !loopbackLocked(); }
    size_t receiveLevelLocked() const;
    bool receiverServicedLocked() const;
    bool transmitterMayRunLocked() const;
    std::chrono::nanoseconds characterTimeLocked() const { return m_characterTime; }
    void updateCharacterTimeLocked();
    cable::LineSettings settingsLocked() const;

    // Line side (UartLine.cpp).
    void receiveIntoFifoLocked(uint8_t byte);
    void advanceReceiverLocked(TimePoint now);
    // Paced: moves the due bytes in and decides whether the line is
    // released in batches from now on; true while it is.
    bool releaseBatchLocked(TimePoint now);
    // The line side releases the batches itself, or the program's idle
    // waits do and the timer is only the backstop.
    void armBatchTimerLocked(bool programInCharge);
    void advanceTransmitterLocked(TimePoint now);
    std::optional<TimePoint> advanceTimeoutLocked(TimePoint now);
    void requestWakeLocked();
    void runFirstAccessHook();
    void runNextWriteHook();
    bool borrowerWantsInput() const;

    const Options m_options;
    Pic& m_pic;
    // On a line of its own: the lock-free reads of m_options stay in the
    // handler's cache while the I/O thread takes and releases the lock.
    alignas(64) mutable std::mutex m_mutex;

    // Registers.
    uint8_t m_ier = 0;
    uint8_t m_lcr = 0x03;  // 8 data bits, no parity, 1 stop bit
    uint8_t m_mcr = 0;
    uint8_t m_lsrErrors = 0;
    uint8_t m_msr = 0;
    uint8_t m_scratch = 0;
    uint8_t m_fcr = 0;
    uint16_t m_divisor = 48;  // 2400 bit/s
    std::chrono::nanoseconds m_characterTime{};  // from m_lcr and m_divisor
    bool m_mcrWritten = false;

    // What the lock-free path needs, kept by updateFastPathLocked; apart
    // from the fields the I/O thread writes often.
    alignas(64) std::atomic<bool> m_fastReceive{false};
    std::atomic<uint8_t> m_fastTrigger{1};  // 1 with the FIFO off
    std::atomic<bool> m_fastFifo{false};
    // THR empty, as the lock-free LSR read reports it; kept as each locked
    // section ends.
    std::atomic<bool> m_fastTxEmpty{true};
    // Unpaced, CTS up, no THR-empty interrupt, the FIFO empty: a THR write
    // puts its byte straight on the way to the line without the lock.
    std::atomic<bool> m_fastTransmit{false};

    // What the lock-free RBR and LSR reads need of the receiver, kept as
    // each locked section ends (the line's head and limit, the trigger
    // level and the full line change only under the lock): where the bytes
    // the program may take end, and the tail position from which a read
    // must take the lock, to lower the interrupt or to let the line in again.
    alignas(64) std::atomic<uint64_t> m_rxEnd{0};
    std::atomic<uint64_t> m_rxAttention{0};

    // Receiver.
    ReceiveRing m_line;
    // The line delivers up to this position: held a little after RTS drops.
    std::atomic<uint64_t> m_lineLimit{0};
    std::atomic<bool> m_lineFull{false};
    std::atomic<bool> m_timeoutPending{false};
    alignas(64) uint64_t m_rxActivity = 0;  // changes whenever the FIFO changes
    ByteRing<16> m_rxFifo;  // paced, and loopback
    TimePoint m_rxNextArrival{};
    TimePoint m_rxClockSeen{};  // the latest time the receiver advanced to
    uint64_t m_timeoutSeenActivity = ~uint64_t{0};
    TimePoint m_timeoutStart{};
    bool m_rxWaitingForRoom = false;  // paced: a serviced FIFO is full
    // Paced, under load: the line side's batch timer or the program's idle
    // wait releases the due bytes again at m_batchDue, within a batch
    // interval of the last release.
    bool m_batchOut = false;
    TimePoint m_batchDue{};
    // The program's idle wait releases the next batch, not the line side.
    bool m_batchToProgram = false;
    std::function<void(std::optional<TimePoint>)> m_batchTimer;
    std::optional<TimePoint> m_batchTimerArmed;  // as last passed to m_batchTimer

    // Transmitter.
    ByteRing<16> m_txFifo;
    // Bytes on their way to the line: put by the transmitter under the lock
    // or by a THR write on the lock-free path (never both at once, as that
    // path needs the FIFO empty), taken by the I/O thread. Positions count
    // bytes ever put and taken; a program writing THR from two threads at
    // once garbles its own bytes, never memory.
    std::unique_ptr<uint8_t[]> m_lineTx = std::make_unique<uint8_t[]>(LineBufferBytes);
    alignas(64) std::atomic<uint64_t> m_lineTxHead{0};
    alignas(64) std::atomic<uint64_t> m_lineTxTail{0};
    size_t lineTxCount() const;
    uint64_t m_lineTaken = 0;  // the I/O thread's only
    TimePoint m_txNextStart{};
    TimePoint m_txShiftBusyUntil{};
    bool m_threPending = false;
    // The FIFO ran empty with the THRE interrupt on and nothing has been
    // written since: the next write is the handler's refill.
    bool m_txRefillDue = false;
    // A program polling LSR: it saw THR full, then (no THR write between)
    // empty; its next write is the refill a PC's polling loop makes within
    // microseconds of THRE.
    bool m_txPollSawFull = false;
    bool m_txPolledRefillDue = false;

    // Line inputs and outputs: the inputs the UART shows, and the latest
    // the far end reported.
    uint8_t m_lineInputs = 0;
    uint8_t m_farInputs = 0;
    // Paced: changes waiting for the receiver to take the bytes that came
    // before them (line positions), oldest first.
    struct InputChange {
        uint64_t position;
        uint8_t dceLines;
    };
    std::deque<InputChange> m_inputChanges;
    std::optional<TimePoint> m_callBegan;
    // Read without the lock: the line side looks at it on every pass.
    std::atomic<uint64_t> m_outputsVersion{0};
    LineOutputs m_lastOutputs;

    alignas(64) std::atomic<bool> m_firstAccessPending{false};
    std::once_flag m_firstAccessOnce;
    std::function<void()> m_firstAccessHook;
    std::atomic<bool> m_nextWritePending{false};
    std::mutex m_nextWriteMutex;
    std::function<void()> m_nextWriteHook;

    // The line's holder while it is lent.
    std::atomic<bool> m_lent{false};
    LineBorrower* m_borrower = nullptr;

    alignas(64) bool m_irqRaised = false;  // the output, under m_mutex
    // The output for the Pic, and whether it changed under the lock held now.
    std::atomic<bool> m_irqLevel{false};
    bool m_irqChanged = false;
    // Set under the lock; read by the lock-free THR write, which takes the
    // lock only when no wake-up is requested yet.
    std::atomic<bool> m_wakeRequested{false};
    std::function<void()> m_wakeHook;
};

}  // namespace pc::serial
