#pragma once
// What the program core uses of the terminal: the single entry of terminal
// output, the cursor mark and the connection part of the status area.

#include <cstdint>

namespace core {

class TerminalOutput {
public:
    virtual ~TerminalOutput() = default;
    virtual void feed(uint8_t byte) = 0;
    virtual void hideCursor() = 0;
    virtual void restartBlink() = 0;
    virtual void blinkStep() = 0;
    // Puts output still waiting to be drawn on the screen; due before
    // anything else draws over the terminal area.
    virtual void flushDrawing() {}
    virtual void showLineSettings() = 0;
    // Carrier came up at startSeconds (seconds since midnight) / went away.
    // Both pause with the terminal kept running.
    virtual void showConnect(uint32_t startSeconds) = 0;
    virtual void showDisconnect() = 0;
};

}  // namespace core
