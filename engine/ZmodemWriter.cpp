/*
 * Builds outgoing frames in memory, escaping bytes and adding the CRC, and hands them to the port.
 * The senders for headers and subpackets each fill a local OutgoingFrame, whose destructor sends
 * what is left; SendEscaped bypasses it and writes to the port directly. Both ways share
 * m_lastSentByte in the link, because whether a CR is escaped depends on the byte before it, even
 * across calls.
 */
#include "ZmodemWriter.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "ZmodemCrc.h"

namespace engine {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr uint16_t headerPauseMilliseconds = 500;

// For each byte: 0 sent as it is, 1 always escaped, 2 escaped after a byte
// whose low seven bits are 40h (CR with or without bit 7).
constexpr std::array<uint8_t, 256> makeEscapeKinds() {
    std::array<uint8_t, 256> kinds{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        switch (byte & 0x7F) {
            case 0x10:
            case 0x11:
            case 0x13:
            case 0x18:
                kinds[byte] = 1;
                break;
            case 0x0D:
                kinds[byte] = 2;
                break;
            default:
                break;
        }
    }
    return kinds;
}

// The same rules as needsEscape, as a table for the loop over whole spans. A change to one must be
// made in the other, or single bytes and spans would be escaped differently.
constexpr auto escapeKinds = makeEscapeKinds();

// One frame's bytes, escaped as they are put, handed to the port in one
// sendBytes call (more only for a subpacket longer than the engine sends).
class OutgoingFrame {
public:
    explicit OutgoingFrame(ZmodemLink& link) : m_link(link) {}
    ~OutgoingFrame() { flush(); }
    OutgoingFrame(const OutgoingFrame&) = delete;
    OutgoingFrame& operator=(const OutgoingFrame&) = delete;

    // For framing bytes that must reach the line unchanged. They leave m_lastSentByte alone, so
    // the next CR test looks at the last byte that went through putEscaped.
    void put(uint8_t byte) {
        if (m_size == m_bytes.size()) {
            flush();
        }
        m_bytes[m_size++] = byte;
    }
    void putEscaped(uint8_t byte) {
        if (m_size + 2 > m_bytes.size()) {
            flush();
        }
        // 18h goes out as ZDLE 58h, and 8Dh after 40h as ZDLE CDh. The byte remembered is the one
        // sent, after the change of bit 6.
        if (needsEscape(byte, m_link.m_lastSentByte)) {
            m_bytes[m_size++] = ZByte::Zdle;
            byte ^= 0x40;
        }
        m_bytes[m_size++] = byte;
        m_link.m_lastSentByte = byte;
    }
    void putEscaped(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            // With fewer than two places free the chunk below would be 0 and the loop would never
            // end; flushing first guarantees progress.
            if (m_size + 2 > m_bytes.size()) {
                flush();
            }
            // Each byte takes at most two places.
            const size_t chunk = std::min(bytes.size(), (m_bytes.size() - m_size) / 2);
            // A local copy for the loop, stored back after each chunk so that a CR at the start of
            // the next chunk or call still sees its predecessor.
            uint8_t last = m_link.m_lastSentByte;
            uint8_t* out = m_bytes.data() + m_size;
            for (uint8_t byte : bytes.first(chunk)) {
                const uint8_t kind = escapeKinds[byte];
                if (kind != 0 && (kind == 1 || (last & 0x7F) == 0x40)) {
                    *out++ = ZByte::Zdle;
                    byte ^= 0x40;
                }
                *out++ = byte;
                last = byte;
            }
            m_size = static_cast<size_t>(out - m_bytes.data());
            m_link.m_lastSentByte = last;
            bytes = bytes.subspan(chunk);
        }
    }
    void putHex(uint8_t byte) {
        put(static_cast<uint8_t>(hexDigits[byte >> 4]));
        put(static_cast<uint8_t>(hexDigits[byte & 0x0F]));
    }
    void putCrc32Escaped(uint32_t running) {
        // The running CRC-32 is complemented only here and goes out low byte first, whereas the
        // CRC-16 below goes high byte first.
        uint32_t sent = ~running;
        for (int i = 0; i < 4; ++i) {
            putEscaped(static_cast<uint8_t>(sent));
            sent >>= 8;
        }
    }
    void putCrc16Escaped(uint16_t crc) {
        putEscaped(static_cast<uint8_t>(crc >> 8));
        putEscaped(static_cast<uint8_t>(crc));
    }
    void flush() {
        if (m_size > 0) {
            m_link.m_port.sendBytes(std::span<const uint8_t>(m_bytes.data(), m_size));
            m_size = 0;
        }
    }

private:
    ZmodemLink& m_link;
    // Room for a 1024-byte subpacket with every byte escaped, its end and
    // its escaped CRC-32.
    std::array<uint8_t, 2 * SubpacketMaxBytes + 16> m_bytes{};
    size_t m_size = 0;
};

}  // namespace

bool needsEscape(uint8_t byte, uint8_t lastSentByte) {
    const uint8_t low7 = byte & 0x7F;
    switch (low7) {
        case 0x10:
        case 0x11:
        case 0x13:
        case 0x18:
            return true;
        case 0x0D:
            return (lastSentByte & 0x7F) == 0x40;
        default:
            return false;
    }
}

void SendEscaped(ZmodemLink& link, uint8_t byte) {
    if (needsEscape(byte, link.m_lastSentByte)) {
        link.m_port.sendByte(ZByte::Zdle);
        byte ^= 0x40;
    }
    link.m_port.sendByte(byte);
    link.m_lastSentByte = byte;
}

// Every byte of the type, header and CRC becomes two hex digits, so nothing needs escaping. The
// CRC is CRC-16 here whatever m_sendCrc32 says.
void SendHexHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header) {
    OutgoingFrame frame(link);
    frame.put(ZByte::Zpad);
    frame.put(ZByte::Zpad);
    frame.put(ZByte::Zdle);
    frame.put(ZByte::Zhex);
    const auto covered = coveredBytes(static_cast<uint8_t>(type), header);
    for (uint8_t byte : covered) {
        frame.putHex(byte);
    }
    const uint16_t crc = crc16Of(covered);
    frame.putHex(static_cast<uint8_t>(crc >> 8));
    frame.putHex(static_cast<uint8_t>(crc));
    frame.put(ZByte::Cr);
    frame.put(ZByte::Lf);
    if (type != FrameType::Zfin && type != FrameType::Zack) {
        frame.put(ZByte::Xon);
    }
}

void SendBinaryHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header) {
    {
        // The inner block ends the frame's life before the pause; otherwise the header would still
        // sit in memory during the wait and leave only afterwards.
        OutgoingFrame frame(link);
        frame.put(ZByte::Zpad);
        frame.put(ZByte::Zdle);
        const auto covered = coveredBytes(static_cast<uint8_t>(type), header);
        // The byte after ZDLE tells the receiver which CRC follows, so it must match the CRC sent.
        // The CRC is taken over the bytes before escaping.
        if (link.m_sendCrc32) {
            frame.put(ZByte::Zbin32);
            frame.putEscaped(covered);
            frame.putCrc32Escaped(crc32Of(covered));
        } else {
            frame.put(ZByte::Zbin);
            frame.putEscaped(covered);
            frame.putCrc16Escaped(crc16Of(covered));
        }
    }
    // Data follows a ZDATA header at once; after any other header the remote
    // gets time to act on it.
    if (type != FrameType::Zdata) {
        link.m_port.waitMilliseconds(headerPauseMilliseconds);
    }
}

void SendDataSubpacket(ZmodemLink& link, std::span<const uint8_t> data, uint8_t end) {
    {
        // A full 1024-byte subpacket needs at most 2048 places for data, 2 for ZDLE and the end, 8
        // for the CRC-32 and 1 for XON: 2059 of 2064, so it leaves in one call.
        OutgoingFrame frame(link);
        frame.putEscaped(data);
        // Put unescaped, since this ZDLE marks the end of the data; putEscaped would turn it into
        // an escaped data byte.
        frame.put(ZByte::Zdle);
        frame.put(end);
        if (link.m_sendCrc32) {
            // The CRC covers the data and the end character, but neither the ZDLE before it nor
            // any ZDLE added by escaping.
            frame.putCrc32Escaped(crc32Update(crc32Of(data), end));
        } else {
            frame.putCrc16Escaped(crc16Update(crc16Of(data), end));
        }
        if (end == ZByte::Zcrcw) {
            frame.put(ZByte::Xon);
        }
    }
    // The receiver must answer a ZCRCW before more is sent, so it gets time here; the other
    // endings return at once to keep the data streaming.
    if (end == ZByte::Zcrcw) {
        link.m_port.waitMilliseconds(headerPauseMilliseconds);
    }
}

}  // namespace engine
