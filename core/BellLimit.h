#pragma once
// The terminal's bell as a remote rings it. Each bell holds the terminal
// for the length of its tone, so a remote sending nothing but BEL would
// stall the screen, the keys' effects and everything queued behind for as
// long as it liked (2000 bells are over a minute of tone). A bell sounds
// unless another sounded less than BellQuietTime before; those in between
// pass silently, as in common terminals.

#include <optional>

#include "pc/Clock.h"

namespace core {

inline constexpr pc::Clock::Duration BellQuietTime = std::chrono::milliseconds(200);

class BellLimit {
public:
    // Whether a bell rung at `now` sounds; one that sounds starts the quiet
    // time again.
    [[nodiscard]] bool sounds(pc::Clock::Duration now) {
        if (m_lastSounded && now - *m_lastSounded < BellQuietTime) {
            return false;
        }
        m_lastSounded = now;
        return true;
    }

private:
    std::optional<pc::Clock::Duration> m_lastSounded;
};

}  // namespace core
