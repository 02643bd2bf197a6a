#pragma once
// How modal loops keep the terminal running while they wait: while the
// terminal is live (TerminalLive), each pass feeds one received byte to it
// and advances the cursor blink. The program core implements this.

namespace ui {

class TerminalKeepAlive {
public:
    virtual ~TerminalKeepAlive() = default;
    // One received byte (if any) to the terminal, one cursor blink step.
    virtual void keepTerminalRunning() = 0;
};

// For dialogs with no terminal behind them (and tests).
class NoTerminal final : public TerminalKeepAlive {
public:
    void keepTerminalRunning() override {}
};

}  // namespace ui
