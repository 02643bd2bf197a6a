#pragma once
// The XMODEM sender's decisions, free of I/O. The program builds each block
// at the start of the transmit queue and pumps it out; the machine says when
// to load the next block, when to send it (again), and what the receiver's
// replies mean. It is shown what the receive queue holds at each polling
// pass and, once per idle tick, the keyboard and the carrier.
//
// The receiver starts it with NAK (checksum mode) or 'C' (CRC mode); every
// block waits for ACK; NAK or a 6 s silence sends it again, up to ten times.
// Escape while a block goes out lets the block end first (for as long as a
// reply may take): a receiver left in the middle of one would take the
// cancel that follows as its data.

#include <cstdint>
#include <optional>
#include <span>

#include "transfer/XmodemBlock.h"
#include "transfer/XmodemTypes.h"

namespace transfer {

struct SendOutput {
    bool resetReceive = false;  // empty the receive queue
    bool resetQueues = false;   // empty both queues
    bool loadBlock = false;     // read the next block; answer with loaded()
    bool sendBlock = false;     // put the built block in the transmit queue from its first byte
    bool sendEot = false;       // put EOT in the transmit queue
    bool startClock = false;    // the data phase begins
    bool progress = false;      // a block was acknowledged
    std::optional<RetryReason> retry;
    std::optional<Finish> finish;
};

class XmodemSender {
public:
    XmodemSender(uint16_t blockSize, XmodemTiming timing)
        : m_blockSize(blockSize), m_timing(timing) {}

    void begin(int64_t nowMs);
    // What the receive queue holds since it was last emptied.
    void queued(std::span<const uint8_t> bytes, int64_t nowMs, SendOutput& out);
    // The next block's bytes read from the file: 0 is the end of the file.
    void loaded(uint16_t bytesRead, SendOutput& out);
    // The transmit queue has emptied: the wait for the reply begins.
    void drained(int64_t nowMs);
    // Once per idle tick.
    void tick(Senses senses, int64_t nowMs, SendOutput& out);

    enum class Phase : uint8_t {
        WaitStart,
        Loading,
        Sending,
        AwaitReply,
        SendingEot,
        AwaitEotReply,
        Done
    };
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] BlockCheck check() const { return m_check; }
    [[nodiscard]] uint8_t blockNumber() const { return m_blockNumber; }
    [[nodiscard]] uint16_t blockSize() const { return m_blockSize; }
    [[nodiscard]] uint32_t bytes() const { return m_bytes; }
    [[nodiscard]] uint8_t errorCount() const { return m_errorCount; }

private:
    void nextBlock(SendOutput& out);
    void endOfFile(SendOutput& out);
    void resend(RetryReason reason, SendOutput& out);
    void countError();
    void finish(TransferEnd end, SendOutput& out);

    uint16_t m_blockSize;
    XmodemTiming m_timing;
    Phase m_phase = Phase::WaitStart;
    BlockCheck m_check = BlockCheck::Crc16;
    uint8_t m_blockNumber = 0;
    uint8_t m_errorCount = 0;
    uint8_t m_errorBlock = 0;
    uint32_t m_bytes = 0;
    int64_t m_waitStartMs = 0;
    bool m_abortAsked = false;
    int64_t m_abortAskedMs = 0;
};

}  // namespace transfer
