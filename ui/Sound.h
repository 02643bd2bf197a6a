#pragma once
// Speaker sounds through PIT channel 2: single tones, the rising and falling
// alert sweep, the end-of-operation alert and the terminal bell.
//
// Ports: 43h control (B6h: channel 2, low then high byte, square wave),
// 42h channel 2 divisor, 61h bit 0 timer 2 gate and bit 1 speaker data.

#include <array>
#include <cstdint>

#include "ui/Delay.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

// The tone value n gives divisor floor(ToneDivisorConstant / n); the
// speaker then sounds at 1,193,182 / divisor Hz.
inline constexpr uint32_t ToneDivisorConstant = 1331000;
inline constexpr uint16_t MinToneValue = 20;

inline constexpr std::array<uint16_t, 17> AlertSweepValues = {
    699, 740, 784, 831, 880, 923, 987, 1047, 1109, 1174, 1245, 1329, 1396, 1480, 1568, 1661, 1760};
inline constexpr uint16_t AlertSweepDuration = 2;
inline constexpr int AlertSweepRepeats = 3;
inline constexpr uint16_t BellToneValue = 1320;
inline constexpr uint16_t BellDuration = 20;

// The "Sound" option byte: 1 ON, 2 OFF.
inline constexpr uint8_t SoundOff = 2;

class Sound {
public:
    Sound(ToolkitPlatform& platform, Delay& delay) : m_platform(platform), m_delay(delay) {}

    // Sounds tone value n (20..65535) for about 20 * d / 11 delay units.
    void beep(uint16_t toneValue, uint16_t duration);
    void playAlertSweep();
    // End of a call set-up or transfer: the sweep three times, or a silent
    // pause of 700 units when the sound option is OFF.
    void alert(uint8_t soundOption);
    // The terminal's bell, whatever the sound option.
    void bell() { beep(BellToneValue, BellDuration); }

private:
    ToolkitPlatform& m_platform;
    Delay& m_delay;
};

}  // namespace ui
