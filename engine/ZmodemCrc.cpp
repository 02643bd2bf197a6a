/*
 * Computes both frame checks from tables built at compile time. The single-byte updates are the
 * definition; the block updates fold in several bytes per step and leave the remainder to the
 * single-byte form, so both give the same value. The running value is passed in and returned, with
 * no state kept here, so a check can be carried across any split of the data.
 */
#include "ZmodemCrc.h"

#include <array>

namespace engine {

namespace {

// Tables for several bytes a step: table[k][i] is the check of byte i
// followed by k zero bytes, so the bytes of a step combine with one lookup
// each instead of one dependent step each: four bytes a step for CRC-16,
// eight for CRC-32 (the check of every received data subpacket).
using Crc16Tables = std::array<std::array<uint16_t, 256>, 4>;
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc16Tables makeCrc16Tables() {
    Crc16Tables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts in the top half because this CRC shifts left. For i = 1, seven shifts
        // bring 0100h to 8000h, and the eighth drops the top bit and leaves 1021h.
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x8000u) ? static_cast<uint16_t>((value << 1) ^ 0x1021u)
                                      : static_cast<uint16_t>(value << 1);
        }
        tables[0][i] = value;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t previous = tables[k - 1][i];
            // Feeds one more zero byte into the previous table's entry. For i = 1: 1021h shifted
            // gives 2100h, and XOR with tables[0][10h] = 1231h gives 3331h.
            tables[k][i] =
                static_cast<uint16_t>((previous << 8) ^ tables[0][(previous >> 8) & 0xFFu]);
        }
    }
    return tables;
}

constexpr Crc32Tables makeCrc32Tables() {
    Crc32Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The reflected form shifts right, so the byte starts in the low bits and the low bit
        // decides the XOR.
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        tables[0][i] = value;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr auto crc16Tables = makeCrc16Tables();
constexpr auto crc32Tables = makeCrc32Tables();

}  // namespace

uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ crc16Tables[0][((crc >> 8) ^ byte) & 0xFFu]);
}

uint32_t crc32Update(uint32_t crc, uint8_t byte) {
    return crc32Tables[0][(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

uint16_t crc16Update(uint16_t crc, std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    for (; left >= 4; left -= 4, p += 4) {
        // A 16-bit CRC reaches only the first two bytes of the step; the other two index their
        // tables unchanged. The first byte has three bytes after it, hence table 3.
        const unsigned first = (crc >> 8) ^ p[0];
        const unsigned second = (crc & 0xFFu) ^ p[1];
        crc = static_cast<uint16_t>(crc16Tables[3][first] ^ crc16Tables[2][second] ^
                                    crc16Tables[1][p[2]] ^ crc16Tables[0][p[3]]);
    }
    for (; left > 0; --left, ++p) {
        crc = crc16Update(crc, *p);
    }
    return crc;
}

uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    // Assembles the word low byte first whatever the host's byte order, and puts no alignment
    // demand on the pointer.
    const auto word = [](const uint8_t* at) {
        return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
               (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
    };
    const auto& t = crc32Tables;
    for (; left >= 8; left -= 8, p += 8) {
        // The 32-bit CRC is used up by the first four bytes, so the upper word is taken as it is.
        const uint32_t low = crc ^ word(p);
        const uint32_t high = word(p + 4);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
              t[4][low >> 24] ^ t[3][high & 0xFFu] ^ t[2][(high >> 8) & 0xFFu] ^
              t[1][(high >> 16) & 0xFFu] ^ t[0][high >> 24];
    }
    // Runs at most once, since fewer than 8 bytes are left: 13 bytes go as 8, then 4, then 1.
    for (; left >= 4; left -= 4, p += 4) {
        crc ^= word(p);
        crc = t[3][crc & 0xFFu] ^ t[2][(crc >> 8) & 0xFFu] ^ t[1][(crc >> 16) & 0xFFu] ^
              t[0][crc >> 24];
    }
    for (; left > 0; --left, ++p) {
        crc = crc32Update(crc, *p);
    }
    return crc;
}

uint16_t crc16Of(std::span<const uint8_t> bytes) {
    return crc16Update(Crc16Initial, bytes);
}

uint32_t crc32Of(std::span<const uint8_t> bytes) {
    return crc32Update(Crc32Initial, bytes);
}

}  // namespace engine
