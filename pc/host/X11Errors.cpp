#include "pc/host/X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace pc {

namespace {

// Xlib keeps one error handler per process; this is the one it had before.
XErrorHandler previousHandler = nullptr;

int passLateWakeUp(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

void passLateWakeUpErrors() {
    const XErrorHandler before = XSetErrorHandler(passLateWakeUp);
    if (before != passLateWakeUp) {
        previousHandler = before;
    }
}

}  // namespace pc
