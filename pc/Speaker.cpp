/*
 * Turns port writes into a timed record of tones. out8 stores divisor bytes and gate bits, then
 * updateLocked compares that state with the tone in progress and ends or starts one at the clock's
 * current time. The mutex is not recursive, so updateLocked takes no lock and relies on its caller
 * holding it.
 */
#include "pc/Speaker.h"

namespace pc {

namespace {
constexpr uint16_t Channel2Port = 0x42;
constexpr uint16_t ControlPort = 0x43;
constexpr uint16_t GatePort = 0x61;
constexpr uint8_t GateTimer2 = 0x01;
constexpr uint8_t SpeakerData = 0x02;
}  // namespace

uint8_t Speaker::in8(uint16_t port) {
    std::lock_guard lock(m_mutex);
    if (port == GatePort) {
        return m_port61;
    }
    return 0xFF;  // reading the counter back is not modelled
}

void Speaker::out8(uint16_t port, uint8_t value) {
    std::lock_guard lock(m_mutex);
    switch (port) {
        case ControlPort:
            // Only channel 2 with low-then-high access matters to the speaker.
            if ((value & 0xC0) == 0x80) {
                m_lowByteNext = true;
            }
            return;
        case Channel2Port:
            if (m_lowByteNext) {
                m_divisor = static_cast<uint16_t>((m_divisor & 0xFF00) | value);
            } else {
                m_divisor = static_cast<uint16_t>((m_divisor & 0x00FF) | (value << 8));
                // Updating only after the high byte gives one tone change per pair: A9h then 04h
                // makes 04A9h = 1193, about 1000 Hz.
                updateLocked();
            }
            m_lowByteNext = !m_lowByteNext;
            return;
        case GatePort:
            m_port61 = value;
            updateLocked();
            return;
        default:
            return;
    }
}

void Speaker::updateLocked() {
    const bool on = (m_port61 & (GateTimer2 | SpeakerData)) == (GateTimer2 | SpeakerData);
    // A zero divisor counts as 65536, about 18.2 Hz, which also avoids dividing by zero.
    const double frequency = PitInputHz / (m_divisor == 0 ? 65536.0 : m_divisor);
    const Clock::Duration now = m_clock.elapsed();
    // Rewriting the same divisor or gate bits yields an equal frequency, so the tone continues
    // unsplit.
    if (m_sounding && (!on || m_sounding->frequencyHz != frequency)) {
        m_sounding->length = now - m_sounding->start;
        m_tones.push_back(*m_sounding);
        m_sounding.reset();
    }
    // After a frequency change the new tone starts at the same instant the old one ended.
    if (on && !m_sounding) {
        m_sounding = Tone{frequency, now, Clock::Duration{0}};
    }
}

std::optional<double> Speaker::currentFrequency() const {
    std::lock_guard lock(m_mutex);
    if (!m_sounding) {
        return std::nullopt;
    }
    return m_sounding->frequencyHz;
}

std::vector<Tone> Speaker::tones() const {
    std::lock_guard lock(m_mutex);
    std::vector<Tone> all = m_tones;
    if (m_sounding) {
        Tone current = *m_sounding;
        current.length = m_clock.elapsed() - current.start;
        all.push_back(current);
    }
    return all;
}

void Speaker::clearTones() {
    std::lock_guard lock(m_mutex);
    // A tone still sounding is kept, with its original start.
    m_tones.clear();
}

}  // namespace pc
