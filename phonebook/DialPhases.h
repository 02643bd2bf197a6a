#pragma once
// The dialer's decisions, free of I/O: the phase a call is in and where an
// event takes it. The dialer (Dialer.cpp) runs each phase - sending, waiting,
// reading, drawing - until something happens, reports that as an event, and
// does what the move says.

#include <chrono>
#include <cstdint>

namespace phonebook {

enum class DialPhase : uint8_t {
    Attempt,    // checking the modem is ready, sending the dial command
    Echo,       // dropping the command's echo up to its carriage return
    Wait,       // waiting for the modem to start answering (two bytes)
    Line,       // collecting a result line
    Pause,      // init string and the pause before the next attempt
    Connected,  // ended: the call is up
    Aborted,    // ended: the user stopped it
    GivenUp,    // ended: the modem was not ready
};
inline constexpr int DialPhaseCount = 8;

enum class DialEvent : uint8_t {
    NotReady,   // CTS low or bytes waiting as an attempt starts, or the command would not leave
    Sent,       // the dial command has left
    EchoEnded,  // the echo's carriage return was taken
    Answering,  // two received bytes are waiting
    Connect,    // a result line matched a connect string
    Busy,       // a result line matched a busy string
    NoMatch,    // a result line that decides nothing
    TimedOut,   // no deciding result line within ResultWait of the command
    Escape,     // Esc, or a right click
    Cancel,     // a click on CANCEL
    PauseOver,  // the pause ran out, or a key other than Esc ended it
};
inline constexpr int DialEventCount = 11;

enum class DialAction : uint8_t {
    None,
    StopModem,  // send Esc: a modem still dialling stops at any character
};

struct DialMove {
    DialPhase phase;
    DialAction action = DialAction::None;
    bool operator==(const DialMove&) const = default;
};

// The longest wait for a deciding result line after the command has left:
// the modem's own wait for a carrier (S7, 50 s as it starts) and a margin.
// A modem that never answers (a command it did not take as one) then counts
// as a failed attempt, and the call is dialled again as after a busy line.
inline constexpr std::chrono::seconds ModemCarrierWait{50};
inline constexpr std::chrono::seconds ResultWaitMargin{10};
inline constexpr std::chrono::seconds ResultWait = ModemCarrierWait + ResultWaitMargin;

[[nodiscard]] constexpr bool callEnded(DialPhase phase) {
    return phase == DialPhase::Connected || phase == DialPhase::Aborted ||
           phase == DialPhase::GivenUp;
}

// Where the event takes the call. An event a phase does not look at leaves
// it where it is; an ended call stays ended.
[[nodiscard]] DialMove nextPhase(DialPhase phase, DialEvent event);

}  // namespace phonebook
