#pragma once
// The XMODEM receiver's decisions, free of I/O. The program's receive queue
// is emptied before every reply, so a block begins at its first byte; the
// machine is shown what the queue holds at each polling pass and, once per
// idle tick, what the keyboard and the carrier say. It answers with what to
// do: write the block's data, empty the queues, send a byte, show progress.
//
// Start: 'C' requests every 542 ms; after 15 unanswered, the 128-byte
// receiver falls back to checksum mode (NAK requests) and gives up after
// 30, the 1024-byte receiver goes on in CRC mode and waits for the sender.
// The end of file is an EOT that comes twice: the first one is refused.
// A bad block is refused only once the line has gone quiet, so the rest of
// it cannot be taken for the start of the block sent again.

#include <cstdint>
#include <optional>
#include <span>

#include "transfer/XmodemBlock.h"
#include "transfer/XmodemTypes.h"

namespace transfer {

enum class ReceiveKind : uint8_t {
    Short,  // "X-Modem": 128-byte blocks only
    Long,   // "Y-Modem": 128- and 1024-byte blocks, CRC only
};

struct ReceiveOutput {
    uint16_t writeSize = 0;           // nonzero: queue bytes [3, 3 + size) go to the file
    bool resetQueues = false;         // empty both queues (after the write)
    bool resetReceive = false;        // empty the receive queue only
    std::optional<uint8_t> request;   // a start request, sent only while CTS is up
    std::optional<uint8_t> reply;     // straight to the UART
    bool cancelThroughQueue = false;  // one CAN through the transmit queue, pumped once
    bool startClock = false;          // the data phase begins
    bool progress = false;            // bytes changed
    std::optional<RetryReason> retry;
    std::optional<Finish> finish;
};

class XmodemReceiver {
public:
    static constexpr uint8_t CrcRequests = 15;
    static constexpr uint8_t AllRequests = 30;

    XmodemReceiver(ReceiveKind kind, XmodemTiming timing) : m_kind(kind), m_timing(timing) {}

    // Sends the first request.
    void begin(int64_t nowMs, ReceiveOutput& out);
    // What the receive queue holds since it was last emptied.
    void queued(std::span<const uint8_t> bytes, int64_t nowMs, ReceiveOutput& out);
    // Once per idle tick.
    void tick(Senses senses, int64_t nowMs, ReceiveOutput& out);

    enum class Phase : uint8_t { Starting, Receiving, Done };
    [[nodiscard]] Phase phase() const { return m_phase; }
    [[nodiscard]] BlockCheck check() const { return m_check; }
    [[nodiscard]] uint32_t bytes() const { return m_bytes; }
    [[nodiscard]] uint8_t expectedBlock() const { return m_expected; }
    [[nodiscard]] uint8_t startTries() const { return m_startTries; }
    [[nodiscard]] uint8_t errorCount() const { return m_errorCount; }

private:
    void enterReceiving(int64_t nowMs, ReceiveOutput& out);
    void receivePass(std::span<const uint8_t> bytes, int64_t nowMs, ReceiveOutput& out);
    void processBlock(std::span<const uint8_t> bytes, int64_t nowMs, ReceiveOutput& out);
    void badBlock(int64_t nowMs, ReceiveOutput& out);
    void startPurge(int64_t nowMs, ReceiveOutput& out);
    void timeout(int64_t nowMs, ReceiveOutput& out);
    void countError();
    void restartWait(int64_t nowMs);
    void fatal(ReceiveOutput& out);
    void finish(TransferEnd end, bool alert, ReceiveOutput& out);
    [[nodiscard]] bool acceptLong() const { return m_kind == ReceiveKind::Long; }
    [[nodiscard]] size_t needed(std::span<const uint8_t> bytes) const;

    ReceiveKind m_kind;
    XmodemTiming m_timing;
    Phase m_phase = Phase::Starting;
    BlockCheck m_check = BlockCheck::Crc16;
    uint8_t m_expected = 1;
    uint8_t m_startTries = 0;
    uint8_t m_errorCount = 0;
    uint8_t m_errorBlock = 0;
    uint32_t m_bytes = 0;
    size_t m_seenCount = 0;
    bool m_eotRefused = false;
    bool m_purging = false;
    bool m_purgeCounts = false;  // the refusal after the purge counts as an error
    int64_t m_lastRequestMs = 0;
    int64_t m_lastChangeMs = 0;
};

}  // namespace transfer
