#pragma once
// Writing ZMODEM frames: ZDLE escaping, the three header forms and data
// subpackets.

#include <cstdint>
#include <span>

#include "ZmodemLink.h"

namespace engine {

// Escaped: 10h, 11h, 13h, 18h with or without bit 7, and CR (with or without
// bit 7) right after a byte whose low seven bits are 40h, so that "@" CR
// cannot reach a Telenet-style network command prompt.
[[nodiscard]] bool needsEscape(uint8_t byte, uint8_t lastSentByte);

void SendEscaped(ZmodemLink& link, uint8_t byte);
void SendHexHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header);
// CRC-32 when the link's send CRC-32 flag is set, else CRC-16.
void SendBinaryHeader(ZmodemLink& link, FrameType type, const ZmodemHeader& header);
// end is one of ZByte::Zcrce, Zcrcg, Zcrcq, Zcrcw.
void SendDataSubpacket(ZmodemLink& link, std::span<const uint8_t> data, uint8_t end);

}  // namespace engine
