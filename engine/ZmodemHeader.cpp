/*
 * Packs a 32-bit position into the four header bytes and back, and lays out the bytes the CRC
 * covers.
 */
#include "ZmodemHeader.h"

namespace engine {

void StorePosition(ZmodemHeader& header, uint32_t position) {
    // Lowest byte first: 12345678h is stored as 78h, 56h, 34h, 12h.
    header.p[HeaderField::P0] = static_cast<uint8_t>(position);
    header.p[HeaderField::P1] = static_cast<uint8_t>(position >> 8);
    header.p[HeaderField::P2] = static_cast<uint8_t>(position >> 16);
    header.p[HeaderField::P3] = static_cast<uint8_t>(position >> 24);
}

uint32_t HeaderPosition(const ZmodemHeader& header) {
    // Widening before the shift keeps a P3 of 80h or more out of the sign bit of an int.
    return static_cast<uint32_t>(header.p[HeaderField::P0]) |
           static_cast<uint32_t>(header.p[HeaderField::P1]) << 8 |
           static_cast<uint32_t>(header.p[HeaderField::P2]) << 16 |
           static_cast<uint32_t>(header.p[HeaderField::P3]) << 24;
}

std::array<uint8_t, 5> coveredBytes(uint8_t type, const ZmodemHeader& header) {
    return {type, header.p[0], header.p[1], header.p[2], header.p[3]};
}

}  // namespace engine
