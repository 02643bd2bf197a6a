#include "ZmodemReader.h"

#include <algorithm>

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

// A byte that ReadEscaped returns unchanged: anything but ZDLE and the bare
// XON and XOFF it skips.
[[nodiscard]] bool isPlainByte(uint8_t byte) {
    return byte != ZByte::Zdle && byte != ZByte::Xon && byte != ZByte::Xoff;
}

[[nodiscard]] size_t plainRun(std::span<const uint8_t> bytes) {
    size_t run = 0;
    while (run < bytes.size() && isPlainByte(bytes[run])) {
        ++run;
    }
    return run;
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
        // Plain bytes already waiting at the port are taken as a block,
        // exactly as one ReadEscaped a byte would take them.
        const std::span<const uint8_t> waiting = link.m_port.waitingBytes();
        if (const size_t run = plainRun(waiting); run > 0) {
            if (link.m_receivedCount >= limit) {
                link.m_port.takeWaiting(1);
                link.setPendingMessage("Long Packet");
                return ZResult::Error;
            }
            const size_t taken = std::min(run, limit - link.m_receivedCount);
            const auto block = waiting.first(taken);
            std::copy(block.begin(), block.end(), buffer.begin() + link.m_receivedCount);
            check.add(block);
            link.m_receivedCount += taken;
            link.m_port.takeWaiting(taken);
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
