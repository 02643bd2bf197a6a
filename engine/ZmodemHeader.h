#pragma once
// A ZMODEM header: the frame type and four bytes P0..P3.
//
//   field   meaning as a position        meaning as flags
//   P0      bits 0..7  (lowest)           ZF3
//   P1      bits 8..15                    ZF2
//   P2      bits 16..23                   ZF1
//   P3      bits 24..31 (highest)         ZF0
//
// On the wire the three forms are:
//   hex:        '*' '*' ZDLE 'B', type P0 P1 P2 P3 as two lower-case hex
//               digits each, CRC-16 as four hex digits (high byte first),
//               CR LF, then XON unless the type is ZFIN or ZACK; nothing escaped
//   CRC-16 bin: '*' ZDLE 'A', type P0..P3, CRC-16 high then low, all escaped
//   CRC-32 bin: '*' ZDLE 'C', type P0..P3, CRC-32 low byte first, all escaped
// The CRC covers the type and P0..P3.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ZmodemBytes.h"

namespace engine {

namespace HeaderField {
inline constexpr size_t P0 = 0;
inline constexpr size_t P1 = 1;
inline constexpr size_t P2 = 2;
inline constexpr size_t P3 = 3;
inline constexpr size_t Zf3 = P0;
inline constexpr size_t Zf2 = P1;
inline constexpr size_t Zf1 = P2;
inline constexpr size_t Zf0 = P3;
}  // namespace HeaderField

struct ZmodemHeader {
    uint8_t type = 0;
    std::array<uint8_t, 4> p{};
};

void StorePosition(ZmodemHeader& header, uint32_t position);
[[nodiscard]] uint32_t HeaderPosition(const ZmodemHeader& header);

// The five covered bytes (type, P0..P3), in wire order.
[[nodiscard]] std::array<uint8_t, 5> coveredBytes(uint8_t type, const ZmodemHeader& header);

}  // namespace engine
