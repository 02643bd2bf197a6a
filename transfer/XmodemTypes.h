#pragma once
// What the XMODEM receiver and sender share: their waits as times, what the
// program senses at each idle tick, and how a transfer ends.

#include <cstdint>

namespace transfer {

// The classic XMODEM waits, in milliseconds. The idle tick is how often a
// waiting side looks at the keyboard and the carrier.
struct XmodemTiming {
    int64_t idleTickMs = 4;
    int64_t blockIdleMs = 1000;       // receiver: 250 idle ticks without a new byte
    int64_t startWaitMs = 60000;      // sender: the receiver's start byte
    int64_t replyWaitMs = 6000;       // sender: the reply to a block
    int64_t requestIntervalMs = 542;  // receiver: between start requests; the final pause
    int64_t purgeQuietMs = 200;       // receiver: quiet line before refusing a bad block
};

// Looked at once per idle tick.
struct Senses {
    bool escape = false;  // a key was waiting and it was Escape
    bool carrier = true;
};

enum class TransferEnd : uint8_t {
    Complete,   // receive: EOT acknowledged
    Error,      // "Transfer Error"
    UserAbort,  // Escape
    NoCarrier,  // the carrier went
    Cancelled,  // receive in checksum mode: the sender's CAN ends it silently
    Sent,       // send: the receiver acknowledged EOT; no message
};

struct Finish {
    TransferEnd end = TransferEnd::Error;
    bool alert = true;
};

enum class RetryReason : uint8_t { Nak, Timeout };

// The most consecutive errors on one block before the next is fatal.
inline constexpr uint8_t ErrorLimit = 10;

}  // namespace transfer
