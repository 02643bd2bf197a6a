#include "ui/Sound.h"

#include <algorithm>

namespace ui {

namespace {
constexpr uint16_t ControlPort = 0x43;
constexpr uint16_t Channel2Port = 0x42;
constexpr uint16_t GatePort = 0x61;
constexpr uint8_t Channel2SquareWave = 0xB6;
constexpr uint8_t GateAndSpeaker = 0x03;
// A tone of duration d lasts d * 20 / 11 delay units.
constexpr uint64_t ToneUnitsNumerator = 20;
constexpr uint64_t ToneUnitsDenominator = 11;
}  // namespace

void Sound::beep(uint16_t toneValue, uint16_t duration) {
    const uint16_t n = std::max(toneValue, MinToneValue);
    // Values just above 20 would need a divisor beyond 16 bits; the lowest
    // tone the timer can make stands in for them.
    const auto divisor = static_cast<uint16_t>(std::min<uint32_t>(ToneDivisorConstant / n, 0xFFFF));
    pc::PortBus& ports = m_platform.ports();
    ports.out8(ControlPort, Channel2SquareWave);
    ports.out8(Channel2Port, static_cast<uint8_t>(divisor & 0xFF));
    ports.out8(Channel2Port, static_cast<uint8_t>(divisor >> 8));
    const uint8_t saved = ports.in8(GatePort);
    ports.out8(GatePort, static_cast<uint8_t>(saved | GateAndSpeaker));
    m_delay.delayFraction(duration, ToneUnitsNumerator, ToneUnitsDenominator);
    ports.out8(GatePort, saved);
}

void Sound::playAlertSweep() {
    for (const uint16_t value : AlertSweepValues) {
        beep(value, AlertSweepDuration);
    }
    for (auto it = AlertSweepValues.rbegin(); it != AlertSweepValues.rend(); ++it) {
        beep(*it, AlertSweepDuration);
    }
}

void Sound::alert(uint8_t soundOption) {
    if (soundOption == SoundOff) {
        m_delay.delay(SilentAlertUnits);
        return;
    }
    for (int i = 0; i < AlertSweepRepeats; ++i) {
        playAlertSweep();
    }
}

}  // namespace ui
