#pragma once
// SDL ends its wait for window events from another thread by sending the
// window a message over a second X connection. The X server orders requests
// per connection only, so a wake-up sent just before the window closes can
// reach it after the window is gone; Xlib's default handler would then end
// the program with exit code 1 instead of its own. Only that error is let
// pass; every other X error goes to the handler installed before.

namespace pc {

// Call before SDL starts its video: SDL keeps the handler it finds and
// reinstates it when it closes its X connections, which is when a late
// error is read. Harmless when SDL then uses no X at all.
void passLateWakeUpErrors();

}  // namespace pc
