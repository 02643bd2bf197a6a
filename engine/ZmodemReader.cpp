#include "ZmodemReader.h"

#include <algorithm>
#include <array>

#include "ZmodemCancel.h"
#include "ZmodemCrc.h"

namespace engine {

namespace {

// The running check of one subpacket, CRC-16 or CRC-32 by the header's form.
class SubpacketCheck {
public:
    explicit SubpacketCheck(bool crc32) : m_crc32(crc32) {}
    void add(uint8_t byte) {
        if (m_crc32) {
            m_crc32Value = crc32Update(m_crc32Value, byte);
        } else {
            m_crc16Value = crc16Update(m_crc16Value, byte);
        }
    }
    void add(std::span<const uint8_t> bytes) {
        if (m_crc32) {
            m_crc32Value = crc32Update(m_crc32Value, bytes);
        } else {
            m_crc16Value = crc16Update(m_crc16Value, bytes);
        }
    }
    [[nodiscard]] int checkBytes() const { return m_crc32 ? 4 : 2; }
    [[nodiscard]] bool correct() const {
        return m_crc32 ? m_crc32Value == Crc32Residue : m_crc16Value == 0;
    }

private:
    bool m_crc32;
    uint16_t m_crc16Value = Crc16Initial;
    uint32_t m_crc32Value = Crc32Initial;
};

// What the bytes already waiting at the port give as data, decoded as
// ReadEscaped would decode them one by one.
struct DecodedRun {
    size_t consumed = 0;  // bytes of the input taken
    size_t stored = 0;    // data bytes written out
};

// Byte kinds in a subpacket's data: plain bytes stand for themselves, bare
// XON and XOFF are skipped, ZDLE starts an escape.
enum class DataKind : uint8_t { Plain, Skipped, Escape };

constexpr std::array<DataKind, 256> makeDataKinds() {
    std::array<DataKind, 256> kinds{};
    kinds[ZByte::Xon] = DataKind::Skipped;
    kinds[ZByte::Xoff] = DataKind::Skipped;
    kinds[ZByte::Zdle] = DataKind::Escape;
    return kinds;
}

constexpr auto dataKinds = makeDataKinds();

// Decodes plain bytes, bare XON and XOFF, and the ZDLE pairs that stand for
// a data byte; stops before anything else (a subpacket end, a CAN, a bad
// escape, a ZDLE as the last byte waiting), and before a data byte that out
// has no room for. What it stops at is left to ReadEscaped.
[[nodiscard]] DecodedRun decodeWaiting(std::span<const uint8_t> in, std::span<uint8_t> out) {
    const uint8_t* from = in.data();
    const uint8_t* const end = from + in.size();
    uint8_t* to = out.data();
    uint8_t* const full = to + out.size();
    while (from < end) {
        const uint8_t byte = *from;
        const DataKind kind = dataKinds[byte];
        if (kind == DataKind::Plain) {
            if (to == full) {
                break;
            }
            *to++ = byte;
            ++from;
            continue;
        }
        if (kind == DataKind::Skipped) {
            ++from;
            continue;
        }
        if (end - from < 2) {
            break;
        }
        const uint8_t escaped = from[1];
        uint8_t value = 0;
        if (escaped == ZByte::Zrub0) {
            value = 0x7F;
        } else if (escaped == ZByte::Zrub1) {
            value = 0xFF;
        } else if ((escaped & 0x60) == 0x40) {
            value = static_cast<uint8_t>(escaped ^ 0x40);
        } else {
            break;
        }
        if (to == full) {
            break;
        }
        *to++ = value;
        from += 2;
    }
    return {static_cast<size_t>(from - in.data()), static_cast<size_t>(to - out.data())};
}

[[nodiscard]] bool isSubpacketEnd(int16_t code) {
    return code >= ZResult::GotCrcE && code <= ZResult::GotCrcW;
}

// A code other than a good end: its message, and the result handed up.
int16_t failSubpacket(ZmodemLink& link, int16_t code) {
    switch (code) {
        case ZResult::GotCan:
            link.setPendingMessage("Got CANned");
            return ZResult::Zcan;
        case ZResult::Timeout:
            link.setPendingMessage("Timeout");
            return ZResult::Timeout;
        case ZResult::Rcdo:
            link.setPendingMessage("No Carrier");
            return ZResult::Rcdo;
        default:
            // A bad escape, or an end code where a CRC byte belongs. Never hand
            // an end code up from here: it would pass as an unchecked good end.
            link.setPendingMessage("Debris");
            link.m_port.purgeReceive();
            return ZResult::Error;
    }
}

// After ZDLE and an end character: the CRC bytes, and the verdict.
int16_t finishSubpacket(ZmodemLink& link, int16_t end, SubpacketCheck& check) {
    check.add(static_cast<uint8_t>(end & 0xFF));
    for (int i = 0; i < check.checkBytes(); ++i) {
        const int16_t ch = ReadEscaped(link);
        if (!isDataByte(ch)) {
            return failSubpacket(link, ch);
        }
        check.add(static_cast<uint8_t>(ch));
    }
    return check.correct() ? end : ZResult::Error;
}

}  // namespace

int16_t ReadLine(ZmodemLink& link) {
    return link.m_port.readByte(link.m_receiveTimeoutTicks);
}

int16_t ReadHeaderByte(ZmodemLink& link) {
    for (;;) {
        const int16_t ch = ReadLine(link);
        if (ch != ZByte::Xon && ch != ZByte::Xoff) {
            return ch;
        }
    }
}

int16_t ReadEscaped(ZmodemLink& link) {
    // A sender always escapes 11h and 13h in data, so a bare XON or XOFF is
    // flow control or the XON that ends a hex header (sz sends ZSINIT and
    // ZFILE as hex headers followed by their subpacket): never data.
    int16_t ch = ReadHeaderByte(link);
    if (ch != ZByte::Zdle) {
        return ch;
    }
    // ZDLE and four CANs are five cancel characters in a row.
    int cans = 0;
    do {
        ch = ReadLine(link);
    } while (ch == ZByte::Can && ++cans < 4);
    if (ch == ZByte::Can) {
        return ZResult::GotCan;
    }
    switch (ch) {
        case ZByte::Zcrce:
        case ZByte::Zcrcg:
        case ZByte::Zcrcq:
        case ZByte::Zcrcw:
            return static_cast<int16_t>(0x100 + ch);
        case ZByte::Zrub0:
            return 0x7F;
        case ZByte::Zrub1:
            return 0xFF;
        default:
            break;
    }
    if (ch < 0) {
        return ch;
    }
    if ((ch & 0x60) == 0x40) {
        return static_cast<int16_t>(ch ^ 0x40);
    }
    return ZResult::Error;
}

int16_t ReadDataSubpacket(ZmodemLink& link, std::span<uint8_t> buffer, size_t maxLength) {
    SubpacketCheck check(link.m_lastHeaderFormat == ZByte::Zbin32);
    const size_t limit = std::min(maxLength, buffer.size());
    link.m_receivedCount = 0;
    for (;;) {
        // The bytes already waiting at the port are decoded as a block, up
        // to the first one that needs ReadEscaped's own handling.
        const std::span<uint8_t> room =
            buffer.subspan(link.m_receivedCount, limit - link.m_receivedCount);
        if (const DecodedRun run = decodeWaiting(link.m_port.waitingBytes(), room);
            run.consumed > 0) {
            check.add(room.first(run.stored));
            link.m_receivedCount += run.stored;
            link.m_port.takeWaiting(run.consumed);
            continue;
        }
        const int16_t ch = ReadEscaped(link);
        if (isDataByte(ch)) {
            if (link.m_receivedCount >= limit) {
                link.setPendingMessage("Long Packet");
                return ZResult::Error;
            }
            buffer[link.m_receivedCount++] = static_cast<uint8_t>(ch);
            check.add(static_cast<uint8_t>(ch));
            continue;
        }
        if (link.m_port.escapePressed()) {
            SendCancel(link);
            link.setPendingMessage("User Abort");
            return ZResult::Zcan;
        }
        if (isSubpacketEnd(ch)) {
            return finishSubpacket(link, ch, check);
        }
        return failSubpacket(link, ch);
    }
}

}  // namespace engine
