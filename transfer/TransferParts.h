#pragma once
// What the transfers inside the terminal work with: the program's queues and
// port lines, the platform's keys, clock and files, the status panel and
// transfer clock, and the signals that belong to the window around them.

#include <functional>

#include "pc/Dos.h"
#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "transfer/StatusPanel.h"
#include "transfer/TransferClock.h"
#include "transfer/XmodemTypes.h"
#include "ui/ToolkitPlatform.h"

namespace transfer {

class TransferSignals {
public:
    virtual ~TransferSignals() = default;
    // The end-of-transfer signal.
    virtual void alert() = 0;
    // The error box "Bad filename".
    virtual void showBadFilename() = 0;
    // The status line's online time.
    virtual void updateOnlineTime() = 0;
    // One pause of `units` delay units (the receiver's closing pause).
    virtual void delay(uint32_t units) = 0;
};

struct TransferParts {
    ui::ToolkitPlatform& platform;
    pc::Dos& dos;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    serial::FlowControl& lines;
    StatusPanel& panel;
    TransferClock& clock;
    TransferSignals& signals;
    // Services the host without the idle sleep of a key poll, while bytes
    // wait to go out; without it every pass polls the keyboard.
    std::function<void()> serviceHost = {};
    XmodemTiming timing = {};
};

}  // namespace transfer
