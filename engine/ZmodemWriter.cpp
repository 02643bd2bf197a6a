#include "ZmodemWriter.h"

#include "ZmodemCrc.h"

namespace engine {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";
constexpr uint16_t headerPauseMilliseconds = 500;

void sendHexByte(ZmodemPort& port, uint8_t byte) {
    port.sendByte(static_cast<uint8_t>(hexDigits[byte >> 4]));
    port.sendByte(static_cast<uint8_t>(hexDigits[byte & 0x0F]));
}

void sendCrc32Escaped(ZmodemLink& link, uint32_t running) {
    uint32_t sent = ~running;
    for (int i = 0; i < 4; ++i) {
        SendEscaped(link, static_cast<uint8_t>(sent));
        sent >>= 8;
    }
}

void sendCrc16Escaped(ZmodemLink& link, uint16_t crc) {
    SendEscaped(link, static_cast<uint8_t>(crc >> 8));
    SendEscaped(link, static_cast<uint8_t>(crc));
}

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

void SendHexHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header) {
    ZmodemPort& port = link.m_port;
    port.sendByte(ZByte::Zpad);
    port.sendByte(ZByte::Zpad);
    port.sendByte(ZByte::Zdle);
    port.sendByte(ZByte::Zhex);
    const auto covered = coveredBytes(static_cast<uint8_t>(type), header);
    for (uint8_t byte : covered) {
        sendHexByte(port, byte);
    }
    const uint16_t crc = crc16Of(covered);
    sendHexByte(port, static_cast<uint8_t>(crc >> 8));
    sendHexByte(port, static_cast<uint8_t>(crc));
    port.sendByte(ZByte::Cr);
    port.sendByte(ZByte::Lf);
    if (type != FrameType::Zfin && type != FrameType::Zack) {
        port.sendByte(ZByte::Xon);
    }
}

void SendBinaryHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header) {
    ZmodemPort& port = link.m_port;
    port.sendByte(ZByte::Zpad);
    port.sendByte(ZByte::Zdle);
    const auto covered = coveredBytes(static_cast<uint8_t>(type), header);
    if (link.m_sendCrc32) {
        port.sendByte(ZByte::Zbin32);
        for (uint8_t byte : covered) {
            SendEscaped(link, byte);
        }
        sendCrc32Escaped(link, crc32Of(covered));
    } else {
        port.sendByte(ZByte::Zbin);
        for (uint8_t byte : covered) {
            SendEscaped(link, byte);
        }
        sendCrc16Escaped(link, crc16Of(covered));
    }
    // Data follows a ZDATA header at once; after any other header the remote
    // gets time to act on it.
    if (type != FrameType::Zdata) {
        port.waitMilliseconds(headerPauseMilliseconds);
    }
}

void SendDataSubpacket(ZmodemLink& link, std::span<const uint8_t> data, uint8_t end) {
    ZmodemPort& port = link.m_port;
    for (uint8_t byte : data) {
        SendEscaped(link, byte);
    }
    port.sendByte(ZByte::Zdle);
    port.sendByte(end);
    if (link.m_sendCrc32) {
        uint32_t crc = crc32Of(data);
        crc = crc32Update(crc, end);
        sendCrc32Escaped(link, crc);
    } else {
        uint16_t crc = crc16Of(data);
        crc = crc16Update(crc, end);
        sendCrc16Escaped(link, crc);
    }
    if (end == ZByte::Zcrcw) {
        port.sendByte(ZByte::Xon);
        port.waitMilliseconds(headerPauseMilliseconds);
    }
}

}  // namespace engine
