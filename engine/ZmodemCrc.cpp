#include "ZmodemCrc.h"

#include <array>

namespace engine {

namespace {

constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t value = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 0x8000u) ? static_cast<uint16_t>((value << 1) ^ 0x1021u)
                                      : static_cast<uint16_t>(value << 1);
        }
        table[i] = value;
    }
    return table;
}

constexpr std::array<uint32_t, 256> makeCrc32Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

constexpr auto crc16Table = makeCrc16Table();
constexpr auto crc32Table = makeCrc32Table();

}  // namespace

uint16_t crc16Update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc << 8) ^ crc16Table[((crc >> 8) ^ byte) & 0xFFu]);
}

uint32_t crc32Update(uint32_t crc, uint8_t byte) {
    return crc32Table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
}

uint16_t crc16Of(std::span<const uint8_t> bytes) {
    uint16_t crc = Crc16Initial;
    for (uint8_t byte : bytes) {
        crc = crc16Update(crc, byte);
    }
    return crc;
}

uint32_t crc32Of(std::span<const uint8_t> bytes) {
    uint32_t crc = Crc32Initial;
    for (uint8_t byte : bytes) {
        crc = crc32Update(crc, byte);
    }
    return crc;
}

}  // namespace engine
