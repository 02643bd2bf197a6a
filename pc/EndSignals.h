#pragma once
// The system asking the program to end: SIGTERM, SIGHUP (the terminal or
// session went away) and SIGINT (Ctrl-C where the program was started).
// The handler only notes the request; the machine acts on it at its next
// service(), on the program's own thread. SDL's own handlers for these are
// switched off (SdlHost), so a request is never mistaken for a closed window.

namespace pc {

// Installs the handlers (once per process).
void installEndSignals();
// True once an end was asked for.
[[nodiscard]] bool endSignalled();
// While a child program runs in the foreground, Ctrl-C is the child's:
// SIGINT is then not an end request.
void setInterruptForChild(bool childHasIt);

}  // namespace pc
