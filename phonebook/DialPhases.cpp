#include "phonebook/DialPhases.h"

namespace phonebook {
namespace {

using enum DialPhase;
using enum DialEvent;

DialMove fromAttempt(DialEvent event) {
    switch (event) {
        case NotReady:
            return {GivenUp};
        case Sent:
            return {Echo};
        default:
            return {Attempt};
    }
}

// Esc and CANCEL stop the call. A modem that stays silent for the whole
// wait is told to stop before the next attempt.
DialMove fromEcho(DialEvent event) {
    switch (event) {
        case EchoEnded:
            return {Wait};
        case Escape:
        case Cancel:
            return {Aborted};
        case TimedOut:
            return {Pause, DialAction::StopModem};
        default:
            return {Echo};
    }
}

// Until the modem answers, a stop also tells it to stop dialling.
DialMove fromWait(DialEvent event) {
    switch (event) {
        case Answering:
            return {Line};
        case Escape:
        case Cancel:
            return {Aborted, DialAction::StopModem};
        case TimedOut:
            return {Pause, DialAction::StopModem};
        default:
            return {Wait};
    }
}

// The modem is answering: nothing is sent, and clicks are not looked at.
DialMove fromLine(DialEvent event) {
    switch (event) {
        case Connect:
            return {Connected};
        case Busy:
            return {Pause};
        case NoMatch:
            return {Wait};
        case TimedOut:
            return {Pause};
        case Escape:
            return {Aborted};
        default:
            return {Line};
    }
}

DialMove fromPause(DialEvent event) {
    switch (event) {
        case PauseOver:
            return {Attempt};
        case Escape:
        case Cancel:
            return {Aborted};
        default:
            return {Pause};
    }
}

}  // namespace

DialMove nextPhase(DialPhase phase, DialEvent event) {
    switch (phase) {
        case Attempt:
            return fromAttempt(event);
        case Echo:
            return fromEcho(event);
        case Wait:
            return fromWait(event);
        case Line:
            return fromLine(event);
        case Pause:
            return fromPause(event);
        case Connected:
        case Aborted:
        case GivenUp:
            break;
    }
    return {phase};
}

}  // namespace phonebook
