#pragma once
// What a transfer that did not end well leaves on the line. A far end that
// was sending goes on until it has read the cancel, and what it sent before
// is still on its way through the call's buffers: drawn as text, the rest
// of a file (with a beep for every BEL in it) would keep the remote's next
// text off the screen for a long time. So the bytes that still come are
// thrown away until the line has been quiet for a moment, and the terminal
// shows the remote's next text instead of the rest of a file.
//
// An engine that ended by a signal (killed, a crash) never sent its cancel
// sequence, and for an X-Modem or Y-Modem transfer the user broke off with
// Escape the terminal is the one to send it: it sends it (8 CAN, 100 ms
// apart, then 10 backspaces) before it throws the rest away. An engine that
// ended by itself after a failed or cancelled transfer has sent its own.

#include <chrono>

namespace pc {
class Machine;
}

namespace serial {
class FlowControl;
class RxQueue;
class TxQueue;
}  // namespace serial

namespace transfer {

struct AbandonedTransferParts {
    pc::Machine& machine;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    serial::FlowControl& lines;
};

struct AbandonedTransferEnd {
    std::chrono::nanoseconds took{0};
    // Bytes thrown away.
    uint64_t discarded = 0;
    // The line went quiet (false: the time limit ended the wait).
    bool quiet = false;
};

// How long the line must stay quiet, and the most the wait takes.
inline constexpr std::chrono::milliseconds AbandonedQuiet{500};
inline constexpr std::chrono::milliseconds AbandonedLimit{10000};

// The cancel sequence, then the rest thrown away.
AbandonedTransferEnd endAbandonedTransfer(const AbandonedTransferParts& parts);
// The rest thrown away, for a transfer whose far end has had its cancel.
AbandonedTransferEnd discardTransferTail(const AbandonedTransferParts& parts);

}  // namespace transfer
