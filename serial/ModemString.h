#pragma once
// sendModemString: a fixed-width text field to the modem, one character at a
// time, each only after the previous one has left the TxQueue. "^X" sends
// X - 40h (so "^M" is a carriage return), "~" pauses 700 delay units. The
// program's one way to send its modem strings: start-up's init string, the
// cursor keys, macros, status reports, hang-up and the dialer.

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/Clock.h"
#include "ui/TerminalLive.h"

namespace serial {

class TxQueue;
class RxQueue;
class FlowControl;

inline constexpr uint32_t TildePauseUnits = 700;
// A TxQueue held by a low CTS this long (a modem that has gone away) ends
// the wait instead of hanging the program; the rest of the string is then
// queued at once, so it still goes whole. Time with CTS up never counts: a
// paced line is slow, not stuck.
inline constexpr pc::Clock::Duration DrainGiveUp = std::chrono::seconds(5);

// What the sender needs from the rest of the program.
class ModemStringHost {
public:
    virtual ~ModemStringHost() = default;
    // Whether sent bytes are echoed: the Local Echo setting in force.
    [[nodiscard]] virtual bool localEchoOn() const = 0;
    // Local echo: hide the cursor mark and feed the byte to the terminal.
    virtual void echo(uint8_t byte) = 0;
    // Feeds one received byte to the terminal during the waits while it is live.
    virtual void feedOneReceived() = 0;
    // The calibrated pause, in delay units.
    virtual void delay(uint32_t units) = 0;
    // Nothing could be done this pass: let the platform wait a moment.
    virtual void idle() = 0;
};

struct ModemStringContext {
    TxQueue& tx;
    RxQueue& rx;
    FlowControl& lines;
    const pc::Clock& clock;
    const ui::TerminalLive& terminalLive;
    ModemStringHost& host;
};

// Trailing blanks and NULs of the field do not count. Nothing is sent
// without a port or while CTS is low.
void sendModemString(ModemStringContext& context, std::span<const uint8_t> field);
void sendModemString(ModemStringContext& context, std::string_view field);

// The bytes a field turns into and where the pauses fall: the pure part of
// the sender. A pause is reported as a step with pause set.
struct ModemStringStep {
    uint8_t byte = 0;
    bool send = false;
    bool pause = false;
};
class ModemStringDecoder {
public:
    [[nodiscard]] ModemStringStep next(uint8_t character);

private:
    bool m_afterCaret = false;
};

}  // namespace serial
