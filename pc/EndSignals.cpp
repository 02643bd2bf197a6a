/*
 * Turns SIGTERM, SIGHUP and SIGINT into a flag that the handler sets and endSignalled() polls;
 * nothing here clears it, so a request stays pending.
 */
#include "pc/EndSignals.h"

#include <csignal>
#include <initializer_list>

namespace pc {
namespace {

// Signal handlers can only reach state like this.
volatile std::sig_atomic_t g_endRequested = 0;
volatile std::sig_atomic_t g_interruptForChild = 0;

void onEndSignal(int number) {
    if (number == SIGINT && g_interruptForChild != 0) {
        return;
    }
    g_endRequested = 1;
}

}  // namespace

void installEndSignals() {
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts, such as a blocking read, resume instead of failing
    // with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        sigaction(number, &action, nullptr);
    }
}

bool endSignalled() {
    return g_endRequested != 0;
}

void setInterruptForChild(bool childHasIt) {
    g_interruptForChild = childHasIt ? 1 : 0;
}

}  // namespace pc
