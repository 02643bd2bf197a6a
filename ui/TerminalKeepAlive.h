#pragma once
// How modal loops keep the terminal running while they wait: while the
// terminal is live (TerminalLive), each pass feeds one received byte to it
// and advances the cursor blink. The program core implements this.

#include <cstdint>

#include "ui/QuietTicks.h"

namespace ui {

class TerminalKeepAlive {
public:
    virtual ~TerminalKeepAlive() = default;
    // One received byte (if any) to the terminal, one cursor blink step.
    virtual void keepTerminalRunning() = 0;
    // How many ticks on from `biosTicks` (a count read before the last
    // keepTerminalRunning) the terminal shows nothing new by time alone;
    // none while received bytes wait for it (the loop comes back at once).
    virtual uint32_t quietTicks(uint32_t /*biosTicks*/) const { return 1; }
};

// For dialogs with no terminal behind them (and tests).
class NoTerminal final : public TerminalKeepAlive {
public:
    void keepTerminalRunning() override {}
    uint32_t quietTicks(uint32_t /*biosTicks*/) const override { return QuietAllDay; }
};

}  // namespace ui
