/*
 * Turns cable messages into frames and turns a byte stream, cut at any point, back into calls on a
 * FrameSink. The append functions all go through appendFrame, which writes the three header bytes
 * and the payload to the end of the caller's vector. On the way in, FrameDecoder::feed walks the
 * header states, feedPayload passes Data on or collects control bytes, and finishFrame checks and
 * reports the control frames. The decoder keeps its place between calls, so one decoder must see
 * one stream, in order.
 */
#include "pc/serial/CableCodec.h"

#include <algorithm>

namespace pc::cable {

namespace {

constexpr size_t SettingsRate = 0;
constexpr size_t SettingsDataBits = 4;
constexpr size_t SettingsParity = 5;
constexpr size_t SettingsStopBits = 6;

}  // namespace

// The rate goes out low byte first whatever the host's byte order: 2400 is 0x0960 and becomes 60
// 09 00 00.
void storeSettings(const LineSettings& settings, uint8_t (&payload)[SettingsPayloadBytes]) {
    for (size_t i = 0; i < 4; ++i) {
        payload[SettingsRate + i] = static_cast<uint8_t>(settings.rateBitsPerSecond >> (8 * i));
    }
    payload[SettingsDataBits] = settings.dataBits;
    payload[SettingsParity] = static_cast<uint8_t>(settings.parity);
    payload[SettingsStopBits] = settings.stopBits;
}

std::optional<LineSettings> loadSettings(std::span<const uint8_t> payload) {
    if (payload.size() != SettingsPayloadBytes) {
        return std::nullopt;
    }
    LineSettings settings;
    settings.rateBitsPerSecond = 0;
    for (size_t i = 0; i < 4; ++i) {
        settings.rateBitsPerSecond |= static_cast<uint32_t>(payload[SettingsRate + i]) << (8 * i);
    }
    settings.dataBits = payload[SettingsDataBits];
    settings.stopBits = payload[SettingsStopBits];
    // Held as a plain number until the range check has passed, so settings.parity is never given a
    // value outside the enumerators.
    const uint8_t parity = payload[SettingsParity];
    if (settings.rateBitsPerSecond == 0 || settings.dataBits < 5 || settings.dataBits > 8 ||
        parity > static_cast<uint8_t>(Parity::Space) || settings.stopBits < 1 ||
        settings.stopBits > 2) {
        return std::nullopt;
    }
    settings.parity = static_cast<Parity>(parity);
    return settings;
}

// The length is cut to MaxPayload because the header has two bytes for it; a longer payload loses
// its tail, which is why appendData splits first. A length of 300 is 0x012C and is written as 2C
// 01.
void appendFrame(std::vector<uint8_t>& out, FrameType type, std::span<const uint8_t> payload) {
    const size_t length = std::min<size_t>(payload.size(), MaxPayload);
    out.push_back(static_cast<uint8_t>(type));
    out.push_back(static_cast<uint8_t>(length & 0xFF));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), payload.begin(), payload.begin() + static_cast<ptrdiff_t>(length));
}

// 70000 bytes become two frames, of 65535 and 4465 bytes.
void appendData(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const size_t chunk = std::min<size_t>(bytes.size(), MaxPayload);
        appendFrame(out, FrameType::Data, bytes.first(chunk));
        bytes = bytes.subspan(chunk);
    }
}

void appendLines(std::vector<uint8_t>& out, uint8_t lines) {
    const uint8_t payload[1] = {lines};
    appendFrame(out, FrameType::Lines, payload);
}

void appendCallAge(std::vector<uint8_t>& out, uint32_t milliseconds) {
    uint8_t payload[4];
    for (int i = 0; i < 4; ++i) {
        payload[i] = static_cast<uint8_t>(milliseconds >> (8 * i));
    }
    appendFrame(out, FrameType::CallAge, payload);
}

void appendSettings(std::vector<uint8_t>& out, const LineSettings& settings) {
    uint8_t payload[SettingsPayloadBytes];
    storeSettings(settings, payload);
    appendFrame(out, FrameType::Settings, payload);
}

void FrameDecoder::feed(std::span<const uint8_t> bytes, FrameSink& sink) {
    size_t at = 0;
    while (at < bytes.size()) {
        switch (m_state) {
            case State::Type:
                m_type = bytes[at++];
                m_state = State::LengthLow;
                break;
            case State::LengthLow:
                m_length = bytes[at++];
                m_state = State::LengthHigh;
                break;
            case State::LengthHigh:
                m_length |= static_cast<uint32_t>(bytes[at++]) << 8;
                m_remaining = m_length;
                m_controlBytes = 0;
                m_state = State::Payload;
                // No payload byte will follow to end an empty frame, so it ends here; otherwise it
                // would stay open, and idle() false, until more input came.
                if (m_remaining == 0) {
                    finishFrame(sink);
                }
                break;
            case State::Payload:
                at += feedPayload(bytes.subspan(at), sink);
                break;
        }
    }
}

// Returns how many bytes it took, at most what is left of this frame, so feed carries on with the
// next header.
size_t FrameDecoder::feedPayload(std::span<const uint8_t> bytes, FrameSink& sink) {
    const size_t take = std::min<size_t>(bytes.size(), m_remaining);
    const auto piece = bytes.first(take);
    if (m_type == static_cast<uint8_t>(FrameType::Data)) {
        if (take > 0) {
            sink.onData(piece);
        }
    } else {
        // Bytes beyond MaxControlPayload are dropped but still counted off m_remaining, which
        // keeps the stream in step. A 20-byte Lines frame stores 16, skips 4 and is then refused
        // for its length. m_controlBytes never passes 16, so the subtraction cannot wrap.
        const size_t keep = std::min(take, MaxControlPayload - m_controlBytes);
        std::copy_n(piece.begin(), keep, m_control + m_controlBytes);
        m_controlBytes += keep;
    }
    m_remaining -= static_cast<uint32_t>(take);
    if (m_remaining == 0) {
        finishFrame(sink);
    }
    return take;
}

// The checks use m_length, the length the header declared, because m_control can still hold bytes
// of an earlier frame. An unknown type matches no case and ends without a report.
void FrameDecoder::finishFrame(FrameSink& sink) {
    m_state = State::Type;
    const std::span<const uint8_t> control(m_control, m_controlBytes);
    switch (static_cast<FrameType>(m_type)) {
        case FrameType::Data:
            break;
        case FrameType::Lines:
            if (m_length == 1) {
                sink.onLines(m_control[0]);
            }
            break;
        case FrameType::Settings:
            if (m_length == SettingsPayloadBytes) {
                if (const auto settings = loadSettings(control)) {
                    sink.onSettings(*settings);
                }
            }
            break;
        case FrameType::CallAge:
            if (m_length == 4) {
                uint32_t milliseconds = 0;
                for (int i = 0; i < 4; ++i) {
                    // The bytes 10 27 00 00 give 0x2710, or 10000 ms.
                    milliseconds |= static_cast<uint32_t>(m_control[i]) << (8 * i);
                }
                sink.onCallAge(milliseconds);
            }
            break;
    }
}

}  // namespace pc::cable
