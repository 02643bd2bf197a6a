#pragma once
// Hang-up and answer mode: the two commands around the connection. Hang-up
// drops DTR for a moment (a modem set to hang up on DTR ends the call) and
// sends the configured hang-up string; answer mode sends the auto-answer
// string, after which the modem takes incoming calls by itself and its
// reports arrive in the terminal like any other text.

#include <cstdint>
#include <functional>
#include <span>

#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "session/SessionParts.h"
#include "ui/Delay.h"

namespace session {

inline constexpr uint32_t DtrDropUnits = 200;
inline constexpr size_t LineStringLength = 30;

struct LineCommandParts {
    serial::TxQueue& tx;
    serial::RxQueue& rx;
    ui::Delay& delay;
    // The program's modem-string sender ("^" controls, "~" pauses, echo).
    std::function<void(std::span<const uint8_t>)> sendModemString;
};

class LineCommands {
public:
    LineCommands(const SessionParts& parts, const LineCommandParts& line);

    void hangUp();
    void answerMode();

private:
    // Sends a configured string with the terminal live, so what it echoes
    // and what arrives meanwhile is shown.
    void sendLive(std::span<const uint8_t> field);

    SessionParts m_parts;
    LineCommandParts m_line;
};

}  // namespace session
