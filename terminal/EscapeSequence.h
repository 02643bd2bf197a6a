#pragma once
// Collects one ANSI escape sequence (ESC "[" parameters final-byte) byte by
// byte and decides when it is complete or broken. It knows nothing of what
// the commands do: a complete sequence comes back as its final byte and the
// parameter bytes between "[" and the final byte.
//
// EscapeSequence state:
// | Field | Size     | Meaning                                 |
// |-------|----------|-----------------------------------------|
// | bytes | 20 bytes | the sequence so far, ESC first          |
// | count | 16 bits  | bytes stored; 0 = no sequence open      |

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace terminal {

inline constexpr uint8_t Escape = 0x1B;
inline constexpr uint8_t Backspace = 0x08;
inline constexpr uint8_t CarriageReturn = 0x0D;
inline constexpr uint8_t LineFeedByte = 0x0A;

// What the caller does with the byte just taken.
enum class EscapeOutcome : uint8_t {
    Pending,     // the sequence stays open (or a backspace closed it)
    Dropped,     // the sequence closed without effect; the byte is gone
    ShowEscape,  // a second ESC: the first stays the start, its glyph is shown
    Reprocess,   // CR or LF closed the sequence; handle the byte as normal output
    Command,     // a complete sequence; see finalByte and parameters
};

// Room for the longest sequence any command accepts, six two-digit colour
// parameters: ESC "[" 17 parameter bytes "m". A longer run of non-final
// bytes closes the sequence, so its tail never lands on the screen as text
// while a valid sequence is still being collected.
inline constexpr size_t EscapeCapacity = 20;
// ESC, "[" and the final byte leave at most this many parameter bytes.
inline constexpr size_t MaxParameterBytes = EscapeCapacity - 3;

struct EscapeStep {
    EscapeOutcome outcome = EscapeOutcome::Pending;
    uint8_t finalByte = 0;
    uint8_t parameterLength = 0;
    std::array<uint8_t, MaxParameterBytes> parameterBytes{};

    std::span<const uint8_t> parameters() const {
        return std::span<const uint8_t>(parameterBytes.data(), parameterLength);
    }
};

class EscapeSequence {
public:
    bool open() const { return m_count != 0; }

    // Takes the next byte of the open sequence, one that keep refused. A
    // sequence that ends is closed before this returns, so a command may
    // feed terminal output again.
    [[nodiscard]] EscapeStep take(uint8_t byte);
    // The bytes that only open or extend a sequence, ESC while closed, the
    // "[" after ESC and the digits and separators of the body with room
    // left, are stored here without building a step. False for every other
    // byte, which then goes to take; true means take would have answered
    // Pending.
    bool keep(uint8_t byte) {
        if (m_count == 0) {
            if (byte != Escape)
                return false;
            m_bytes[0] = byte;
            m_count = 1;
            return true;
        }
        const bool body =
            m_count >= 2 && size_t{m_count} + 1 < EscapeCapacity && byte >= '0' && byte <= ';';
        if (!body && !(m_count == 1 && byte == '['))
            return false;
        m_bytes[m_count] = byte;
        ++m_count;
        return true;
    }

    // Past ESC "[": the bytes between "[" and the next byte; valid until
    // the next take or close.
    bool inBody() const { return m_count >= 2; }
    std::span<const uint8_t> body() const {
        return std::span<const uint8_t>(m_bytes.data() + 2, m_count >= 2 ? m_count - 2u : 0u);
    }
    // Ends the sequence without effect, as a final byte taken by the
    // caller itself does.
    void close();

private:
    EscapeStep afterIntroducer(uint8_t byte);
    EscapeStep inBody(uint8_t byte);

    std::array<uint8_t, EscapeCapacity> m_bytes{};
    uint16_t m_count = 0;
};

}  // namespace terminal
