// ReadHeader: finding the start of a header among line noise, then reading
// its body in the form its format byte names.

#include <array>

#include "ZmodemCancel.h"
#include "ZmodemCrc.h"
#include "ZmodemReader.h"

namespace engine {

namespace {

// One budget shared by the Seek and Cancel states; it is the sixth CAN, not the fifth, that takes
// it below zero.
constexpr int cancelsAllowed = 5;
constexpr uint16_t cancelFollowTicks = 2;
constexpr uint16_t lineEndTicks = 2;

// Where the search for a header stands.
enum class SeekState : uint8_t {
    Seek,      // waiting for '*'
    Cancel,    // a CAN was seen
    Garbage,   // a byte that starts no header was seen
    AfterPad,  // '*' was seen, ZDLE expected
    Format,    // '*' ZDLE seen, the format byte expected
};

// What the search carries from state to state: two budgets that count down, and the last byte
// read, which the next state may still need.
struct Seeker {
    int garbageLeft;
    int cancelsLeft = cancelsAllowed;
    int16_t ch = 0;
};

// These results end the search at once instead of being charged to the garbage budget as noise.
[[nodiscard]] bool isLineFailure(int16_t ch) {
    return ch == ZResult::Timeout || ch == ZResult::Rcdo || ch == ZResult::Error;
}

// Twice the baud figure, held to 32767: 9600 allows 19200 garbage bytes, 16383 allows 32766, and
// anything faster gets the cap.
int garbageLimit(uint32_t baud) {
    return baud > 16383 ? 32767 : static_cast<int>(baud * 2);
}

// A code where a header byte belongs, turned into what header readers return.
int16_t headerFailure(int16_t code) {
    // GotCan (110h) becomes Zcan (16). Negative codes pass through, so a caller can still tell a
    // timeout from lost carrier, while a subpacket end such as 16Bh has no place in a header and
    // becomes Error.
    if (code == ZResult::GotCan) {
        return ZResult::Zcan;
    }
    return code < 0 ? code : ZResult::Error;
}

// Called only after the CRC has matched, so a damaged header leaves the link's previous header and
// position as they were. The position is stored for every type, including those whose four bytes
// are flags.
int16_t finishHeader(ZmodemLink& link, const std::array<uint8_t, 5>& covered) {
    link.m_receiveHeader.type = covered[0];
    for (size_t i = 0; i < 4; ++i) {
        link.m_receiveHeader.p[i] = covered[i + 1];
    }
    link.m_lastPosition = HeaderPosition(link.m_receiveHeader);
    return covered[0];
}

int16_t readBinaryHeader(ZmodemLink& link, bool crc32) {
    std::array<uint8_t, 5> covered{};
    uint16_t crc16 = Crc16Initial;
    uint32_t crc32Value = Crc32Initial;
    // The CRC bytes are read in the same loop as the data: 7 bytes in all with CRC-16, 9 with
    // CRC-32.
    const size_t total = covered.size() + (crc32 ? 4 : 2);
    for (size_t i = 0; i < total; ++i) {
        const int16_t ch = ReadEscaped(link);
        if (!isDataByte(ch)) {
            return headerFailure(ch);
        }
        const auto byte = static_cast<uint8_t>(ch);
        if (i < covered.size()) {
            covered[i] = byte;
        }
        // Both checks run over every byte, the received CRC included, and only the one the format
        // calls for is tested. With its own CRC folded in, a good header leaves 0 for CRC-16 or
        // the fixed residue for CRC-32, so the received CRC is never assembled or compared.
        crc16 = crc16Update(crc16, byte);
        crc32Value = crc32Update(crc32Value, byte);
    }
    const bool good = crc32 ? crc32Value == Crc32Residue : crc16 == 0;
    return good ? finishHeader(link, covered) : ZResult::Error;
}

// Only lower-case digits are hex here: a header in upper case is refused.
int hexValue(int16_t ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

// Joins two digits, high one first: '1' then '8' gives 1 * 16 + 8 = 24. A good result is 0 to 255,
// so a negative one is always a failure code.
int16_t readHexByte(ZmodemLink& link) {
    int value = 0;
    for (int digit = 0; digit < 2; ++digit) {
        const int16_t ch = ReadHeaderByte(link);
        if (ch < 0) {
            return ch;
        }
        const int nibble = hexValue(ch);
        if (nibble < 0) {
            return ZResult::Error;
        }
        value = value << 4 | nibble;
    }
    return static_cast<int16_t>(value);
}

int16_t readHexHeader(ZmodemLink& link) {
    std::array<uint8_t, 5> covered{};
    uint16_t crc = Crc16Initial;
    // Five covered bytes and two CRC bytes, each sent as two digits, so 14 characters are read.
    for (size_t i = 0; i < covered.size() + 2; ++i) {
        const int16_t byte = readHexByte(link);
        if (byte < 0) {
            return byte;
        }
        if (i < covered.size()) {
            covered[i] = static_cast<uint8_t>(byte);
        }
        crc = crc16Update(crc, static_cast<uint8_t>(byte));
    }
    if (crc != 0) {
        return ZResult::Error;
    }
    // Take the CR LF that ends the header off the line, if it comes promptly.
    if (link.m_port.readByte(lineEndTicks) == ZByte::Cr) {
        (void)link.m_port.readByte(lineEndTicks);
    }
    return finishHeader(link, covered);
}

}  // namespace

// Runs a small state machine until a header is read or the search fails. It returns the frame
// type, or a failure code; Zcan has the same value as frame type 16, so a ZCAN header and a
// cancelled search look alike to the caller.
int16_t ReadHeader(ZmodemLink& link) {
    ZmodemPort& port = link.m_port;
    Seeker seek{garbageLimit(link.m_baud)};
    SeekState state = SeekState::Seek;
    // Cleared on entry so that the flag, when set on return, speaks of this search only.
    link.m_headerSearchExhausted = false;
    for (;;) {
        switch (state) {
            case SeekState::Seek:
                // The key is checked once per pass through Seek, and not while a header body is
                // being read.
                if (port.escapePressed()) {
                    SendCancel(link);
                    link.setPendingMessage("User Abort");
                    return ZResult::Zcan;
                }
                seek.ch = ReadHeaderByte(link);
                if (seek.ch == ZByte::Zpad) {
                    state = SeekState::AfterPad;
                } else if (isLineFailure(seek.ch)) {
                    return seek.ch;
                } else if (seek.ch == ZByte::Can) {
                    state = SeekState::Cancel;
                } else {
                    state = SeekState::Garbage;
                }
                break;
            case SeekState::Cancel:
                // Six CANs in a row end the wait; a CAN 'k' is the tail of a
                // data subpacket we are not reading.
                if (--seek.cancelsLeft < 0) {
                    return ZResult::Zcan;
                }
                // The short limit tells a lone CAN from a run. A timeout returns to Seek without
                // refilling the budget, so CANs with pauses between them still add up.
                seek.ch = port.readByte(cancelFollowTicks);
                if (seek.ch == ZResult::Timeout) {
                    state = SeekState::Seek;
                } else if (seek.ch == ZByte::Zcrcw) {
                    return ZResult::Error;
                } else if (seek.ch < 0) {
                    return seek.ch;
                } else if (seek.ch == ZByte::Can) {
                    // A pair of CANs costs two: starting from 5, the first pair leaves 3, the
                    // second 1, and the sixth CAN reaches -1.
                    if (--seek.cancelsLeft < 0) {
                        return ZResult::Zcan;
                    }
                    state = SeekState::Seek;
                } else {
                    state = SeekState::AfterPad;
                }
                break;
            case SeekState::Garbage:
                // Charged per byte of noise, so with a limit of 600 the 601st garbage byte ends
                // the search.
                if (--seek.garbageLeft < 0) {
                    link.setPendingMessage("Header is FUBAR");
                    link.m_headerSearchExhausted = true;
                    return ZResult::Error;
                }
                if (seek.ch != ZByte::Can) {
                    seek.cancelsLeft = cancelsAllowed;
                }
                state = SeekState::Seek;
                break;
            case SeekState::AfterPad:
                // A pad shows that the line carries more than cancels, so the count starts afresh.
                seek.cancelsLeft = cancelsAllowed;
                seek.ch = ReadHeaderByte(link);
                if (seek.ch == ZByte::Zpad) {
                    // Any number of '*' may come before ZDLE, which lets the one-pad binary and
                    // two-pad hex forms share this state.
                    state = SeekState::AfterPad;
                } else if (seek.ch == ZByte::Zdle) {
                    state = SeekState::Format;
                } else if (isLineFailure(seek.ch)) {
                    return seek.ch;
                } else {
                    state = SeekState::Garbage;
                }
                break;
            case SeekState::Format:
                seek.ch = ReadHeaderByte(link);
                if (isLineFailure(seek.ch)) {
                    return seek.ch;
                }
                switch (seek.ch) {
                    case ZByte::Zbin32:
                    case ZByte::Zbin:
                    case ZByte::Zhex:
                        // Recorded before the body is read, so it changes even when the CRC then
                        // fails.
                        link.m_lastHeaderFormat = static_cast<uint8_t>(seek.ch);
                        return seek.ch == ZByte::Zhex
                                   ? readHexHeader(link)
                                   : readBinaryHeader(link, seek.ch == ZByte::Zbin32);
                    case ZByte::Can:
                        // The ZDLE before this byte has the same value as CAN, so ZDLE CAN after a
                        // pad may be the start of a cancel run.
                        state = SeekState::Cancel;
                        break;
                    default:
                        state = SeekState::Garbage;
                        break;
                }
                break;
        }
    }
}

}  // namespace engine
