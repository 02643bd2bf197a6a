#pragma once
// A transfer left behind: by an engine that ended by a signal (killed, a
// crash), which never sent its cancel sequence, or by an X-Modem or
// Y-Modem transfer broken off here (Escape, too many errors). The far end
// may still be sending, and what it sent before is still on its way. The
// terminal ends the transfer for it: the cancel sequence (8 CAN, 100 ms
// apart, then 10 backspaces) to the far end, and the bytes that still come
// thrown away until the line has been quiet for a moment, so the terminal
// shows the remote's next text instead of the rest of a file.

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

AbandonedTransferEnd endAbandonedTransfer(const AbandonedTransferParts& parts);

}  // namespace transfer
