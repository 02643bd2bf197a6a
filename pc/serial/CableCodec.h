#pragma once
// Encoding and decoding of cable frames (see Cable.h for the frame layout).
//
// The decoder is incremental: it takes the socket's byte stream cut at any
// point and reports each frame once it is whole, except Data, whose payload
// is handed on piece by piece as it arrives (so a reader that reads only as
// many bytes as it can hold never gets more data bytes than it read).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pc/serial/Cable.h"

namespace pc::cable {

enum class Parity : uint8_t {
    None = 0,
    Odd = 1,
    Even = 2,
    Mark = 3,
    Space = 4,
};

// Settings frame payload
//
//   offset size meaning
//   0      4    rate in bit/s, little endian
//   4      1    data bits (5..8)
//   5      1    Parity
//   6      1    stop bits (1 or 2)
struct LineSettings {
    uint32_t rateBitsPerSecond = 2400;
    uint8_t dataBits = 8;
    Parity parity = Parity::None;
    uint8_t stopBits = 1;

    bool operator==(const LineSettings&) const = default;
};

inline constexpr size_t SettingsPayloadBytes = 7;

// Settings payload <-> LineSettings. Decoding refuses out-of-range fields.
void storeSettings(const LineSettings& settings, uint8_t (&payload)[SettingsPayloadBytes]);
[[nodiscard]] std::optional<LineSettings> loadSettings(std::span<const uint8_t> payload);

// Appends one frame. The payload must not exceed MaxPayload.
void appendFrame(std::vector<uint8_t>& out, FrameType type, std::span<const uint8_t> payload);
// Appends data as as many Data frames as it needs (none for no bytes).
void appendData(std::vector<uint8_t>& out, std::span<const uint8_t> bytes);
void appendLines(std::vector<uint8_t>& out, uint8_t lines);
void appendSettings(std::vector<uint8_t>& out, const LineSettings& settings);
void appendCallAge(std::vector<uint8_t>& out, uint32_t milliseconds);

// What a decoder reports. Malformed Lines/Settings frames and frames of
// unknown type are skipped whole, so the stream stays in step.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void onData(std::span<const uint8_t> bytes) = 0;
    virtual void onLines(uint8_t lines) = 0;
    virtual void onSettings(const LineSettings& settings) = 0;
    virtual void onCallAge(uint32_t /*milliseconds*/) {}
};

// A FrameSink made of callbacks; unset ones ignore their frames.
struct FrameCallbacks final : FrameSink {
    std::function<void(std::span<const uint8_t>)> data;
    std::function<void(uint8_t)> lines;
    std::function<void(const LineSettings&)> settings;
    std::function<void(uint32_t)> callAge;

    void onData(std::span<const uint8_t> bytes) override {
        if (data) {
            data(bytes);
        }
    }
    void onLines(uint8_t value) override {
        if (lines) {
            lines(value);
        }
    }
    void onSettings(const LineSettings& value) override {
        if (settings) {
            settings(value);
        }
    }
    void onCallAge(uint32_t milliseconds) override {
        if (callAge) {
            callAge(milliseconds);
        }
    }
};

class FrameDecoder {
public:
    // Consumes all of bytes, reporting to sink as frames complete.
    void feed(std::span<const uint8_t> bytes, FrameSink& sink);

    // True between frames (nothing partial held).
    [[nodiscard]] bool idle() const { return m_state == State::Type; }

private:
    enum class State : uint8_t { Type, LengthLow, LengthHigh, Payload };

    size_t feedPayload(std::span<const uint8_t> bytes, FrameSink& sink);
    void finishFrame(FrameSink& sink);

    // Longest control payload kept; longer ones are malformed anyway.
    static constexpr size_t MaxControlPayload = 16;

    State m_state = State::Type;
    uint8_t m_type = 0;
    uint32_t m_length = 0;
    uint32_t m_remaining = 0;
    uint8_t m_control[MaxControlPayload] = {};
    size_t m_controlBytes = 0;
};

}  // namespace pc::cable
