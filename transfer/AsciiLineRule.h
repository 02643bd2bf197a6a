#pragma once
// What ASCII upload puts on the line for each byte of a text file: line
// feeds are left out, each line ends with CR alone, and an empty line goes
// as a single space so that line-oriented remote editors do not take it for
// the end of input. A LF not preceded by CR ends a line exactly as CR LF
// does, so files with LF-only line ends go out line by line too.

#include <array>
#include <cstdint>

namespace transfer {

struct AsciiOutput {
    bool lineEnd = false;  // wait for the remote's echo before these bytes
    uint8_t count = 0;
    std::array<uint8_t, 2> bytes{};
};

class AsciiLineRule {
public:
    static constexpr uint8_t Cr = 0x0D;
    static constexpr uint8_t Lf = 0x0A;
    static constexpr uint8_t Space = 0x20;

    [[nodiscard]] AsciiOutput next(uint8_t byte) {
        const uint8_t before = m_lastFileByte;
        m_lastFileByte = byte;
        if (byte == Lf && before == Cr) {
            return {};
        }
        if (byte == Cr || byte == Lf) {
            AsciiOutput out{true, 0, {}};
            if (m_previousSent == Cr) {
                out.bytes[out.count++] = Space;
            }
            out.bytes[out.count++] = Cr;
            m_previousSent = Cr;
            return out;
        }
        m_previousSent = byte;
        return {false, 1, {byte, 0}};
    }

private:
    // The last byte put on the line; CR at the start, so a file that begins
    // with an empty line sends a space first.
    uint8_t m_previousSent = Cr;
    uint8_t m_lastFileByte = 0;
};

}  // namespace transfer
