#pragma once
// ASCII upload: a text file sent as if typed, through the transmit queue,
// each line's CR only once the remote's echo of the line has been shown.
// The transmit queue never holds more than 81 bytes, so Escape stops the
// upload after at most 81 more characters.

#include <functional>
#include <string_view>

#include "pc/Dos.h"
#include "serial/FlowControl.h"
#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "transfer/AsciiLineRule.h"
#include "transfer/TransferClock.h"
#include "transfer/TransferParts.h"
#include "ui/Display.h"
#include "ui/ToolkitPlatform.h"

namespace transfer {

// ASCII upload queues more only while the transmit queue holds at most this.
inline constexpr uint16_t AsciiRoomLimit = 80;
inline constexpr size_t AsciiPieceBytes = 128;

struct AsciiParts {
    ui::ToolkitPlatform& platform;
    pc::Dos& dos;
    serial::RxQueue& rx;
    serial::TxQueue& tx;
    serial::FlowControl& lines;
    ui::Display& display;
    TransferClock& clock;
    TransferSignals& signals;
    // One received byte to the terminal, if one waits.
    std::function<void()> feedOneReceived;
    // Puts the terminal back where the window was.
    std::function<void()> showTerminal;
    std::function<void()> serviceHost = {};
};

enum class AsciiEnd : uint8_t { NotOpened, NoCarrier, Sent, Escaped, CarrierLost };

class AsciiUpload {
public:
    explicit AsciiUpload(const AsciiParts& parts) : m_parts(parts) {}

    AsciiEnd asciiUpload(std::string_view fileName);

private:
    void sendOne() { (void)m_parts.tx.pump(); }
    void processOne() { m_parts.feedOneReceived(); }
    void processAll();
    // Services the host; true when the key read was Escape.
    bool escapePressed();
    void drain(bool carrierLost);

    AsciiParts m_parts;
};

}  // namespace transfer
