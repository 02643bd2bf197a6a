#pragma once
// What the virtual PC needs from the host it runs on: a place to show frames,
// a source of key and mouse events, and a way to sleep until something
// happens. SdlHost (pc/host/SdlHost.h) is the window; HeadlessHost
// (pc/host/HeadlessHost.h) has no window and is driven by a script or a test.
//
// Every call but wake() comes from the program's thread, inside
// Machine::service() and the waits built on it.

#include <chrono>

#include "pc/Vga.h"

namespace pc {

class Machine;

class Host {
public:
    virtual ~Host() = default;

    // Called once by Machine::create when every device exists.
    virtual void attach(Machine& machine) = 0;

    // Handles pending host events (keys, mouse, window); true when any came.
    virtual bool pumpEvents() = 0;

    // False when nobody looks at frames (headless): the machine then skips
    // scan-out entirely.
    virtual bool showsFrames() const = 0;
    // True when the window needs a frame even though video memory is the same
    // (exposed, resized, full screen toggled).
    virtual bool needsRepaint() = 0;
    // Shows the frame; `changed` flags the rows that differ from the frame
    // presented before (a repaint is the host's own business).
    virtual void present(const IndexedFrame& frame, const FrameRows& changed) = 0;
    // The shortest time between two presented frames (the display rate).
    virtual std::chrono::nanoseconds frameInterval() const = 0;

    // Sleeps until a host event arrives, wake() is called, or the timeout passes.
    virtual void waitForEvents(std::chrono::nanoseconds timeout) = 0;
    // Any thread: ends the current or next waitForEvents at once.
    virtual void wake() = 0;
};

}  // namespace pc
