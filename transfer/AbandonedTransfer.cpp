#include "transfer/AbandonedTransfer.h"

#include <cstdint>

#include "pc/Machine.h"
#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"

namespace transfer {

namespace {

using namespace std::chrono_literals;

constexpr uint8_t Can = 0x18;
constexpr uint8_t Backspace = 0x08;
constexpr int CancelCans = 8;
constexpr int CancelBackspaces = 10;
constexpr auto CanGap = 100ms;
// How often the queue is emptied while waiting: often enough that an
// unpaced line is not held back by a full queue for long.
constexpr auto Step = 1ms;

class Aftermath {
public:
    explicit Aftermath(const AbandonedTransferParts& parts)
        : m_parts(parts), m_start(parts.machine.clock().elapsed()), m_lastByte(m_start) {}

    void send(uint8_t byte) {
        if (m_parts.tx.count() < serial::TxQueue::Size) {
            m_parts.tx.put(byte);
        }
        (void)m_parts.tx.pumpBurst();
    }

    // Waits `duration`, throwing away what arrives meanwhile.
    void discardFor(std::chrono::nanoseconds duration) {
        const auto until = now() + duration;
        while (now() < until) {
            step();
        }
    }

    // Waits until nothing arrived for AbandonedQuiet, or AbandonedLimit has
    // passed since the start.
    bool discardUntilQuiet() {
        for (;;) {
            step();
            if (now() - m_lastByte >= AbandonedQuiet) {
                return true;
            }
            if (now() - m_start >= AbandonedLimit) {
                return false;
            }
        }
    }

    AbandonedTransferEnd end(bool quiet) const {
        return AbandonedTransferEnd{now() - m_start, m_discarded, quiet};
    }

private:
    std::chrono::nanoseconds now() const { return m_parts.machine.clock().elapsed(); }

    void step() {
        m_parts.machine.sleepFor(Step);
        (void)m_parts.tx.pumpBurst();
        // get() and not reset(): a remote the queue held is let go as the
        // queue empties, as in the terminal's own loop.
        bool any = false;
        while (m_parts.rx.count() > 0) {
            (void)m_parts.rx.get();
            ++m_discarded;
            any = true;
        }
        if (any) {
            m_lastByte = now();
        }
    }

    const AbandonedTransferParts& m_parts;
    const std::chrono::nanoseconds m_start;
    std::chrono::nanoseconds m_lastByte;
    uint64_t m_discarded = 0;
};

// The queue fills and empties over and over while the rest of the transfer
// is thrown away: XOFF and XON between the CANs would break them up (a
// sender counts CANs in a row), so only RTS holds the far end meanwhile.
class RtsOnly {
public:
    explicit RtsOnly(serial::FlowControl& lines) : m_lines(lines), m_mode(lines.mode()) {
        m_lines.setMode(m_mode & serial::FlowMode::RtsCts);
    }
    ~RtsOnly() { m_lines.setMode(m_mode); }
    RtsOnly(const RtsOnly&) = delete;
    RtsOnly& operator=(const RtsOnly&) = delete;

private:
    serial::FlowControl& m_lines;
    const uint8_t m_mode;
};

}  // namespace

AbandonedTransferEnd endAbandonedTransfer(const AbandonedTransferParts& parts) {
    const RtsOnly rtsOnly(parts.lines);
    Aftermath after(parts);
    for (int i = 0; i < CancelCans; ++i) {
        after.send(Can);
        after.discardFor(CanGap);
    }
    for (int i = 0; i < CancelBackspaces; ++i) {
        after.send(Backspace);
    }
    const bool quiet = after.discardUntilQuiet();
    return after.end(quiet);
}

AbandonedTransferEnd discardTransferTail(const AbandonedTransferParts& parts) {
    const RtsOnly rtsOnly(parts.lines);
    Aftermath after(parts);
    const bool quiet = after.discardUntilQuiet();
    return after.end(quiet);
}

}  // namespace transfer
