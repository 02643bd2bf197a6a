#pragma once
// PIT channel 2 (ports 42h/43h, control byte B6h) and the speaker gate
// (port 61h bits 0 and 1). While both gate bits are set the speaker sounds a
// square wave of 1,193,182 / divisor Hz. Every tone is recorded (frequency,
// start, length) so tests can check what was played; the host turns the
// current tone into sound when audio is on.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "pc/Clock.h"
#include "pc/PortBus.h"

namespace pc {

inline constexpr double PitInputHz = 1193182.0;

struct Tone {
    double frequencyHz = 0;
    Clock::Duration start{0};
    Clock::Duration length{0};
};

class Speaker final : public PortDevice {
public:
    explicit Speaker(const Clock& clock) : m_clock(clock) {}
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t value) override;

    // Frequency sounding now, if any.
    std::optional<double> currentFrequency() const;
    // Tones that have ended (and the one still sounding, with its length so far).
    std::vector<Tone> tones() const;
    void clearTones();

private:
    void updateLocked();
    const Clock& m_clock;
    mutable std::mutex m_mutex;
    uint8_t m_port61 = 0;
    uint16_t m_divisor = 0;
    bool m_lowByteNext = true;
    std::optional<Tone> m_sounding;
    std::vector<Tone> m_tones;
};

}  // namespace pc
