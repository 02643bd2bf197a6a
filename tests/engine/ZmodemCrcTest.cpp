/*
 * Tests the CRC-16 and CRC-32 routines in three ways: against the standard check values, by the
 * fixed result left once a message is followed by its own CRC, and by comparing block updates with
 * single-byte ones. crc32Of returns the register before the final inversion, so the tests invert
 * it where they need the CRC as it is sent. The tests share no state.
 */
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string_view>
#include <vector>

#include "engine/ZmodemCrc.h"

namespace engine {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(ZmodemCrc, StandardCheckValues) {
    const auto digits = bytesOf("123456789");
    EXPECT_EQ(crc16Of(digits), 0x31C3);
    EXPECT_EQ(~crc32Of(digits), 0xCBF43926u);
    EXPECT_EQ(crc16Of({}), 0x0000);
}

TEST(ZmodemCrc, CoveredBytesFollowedByTheirCrcCheckToTheFixedValues) {
    for (std::string_view text : {"", "a", "123456789", "\x18\x10\x11\x13\xff"}) {
        auto bytes = bytesOf(text);
        const uint16_t crc16 = crc16Of(bytes);
        auto with16 = bytes;
        // The high byte goes first; with the two swapped, the CRC over text and check bytes would
        // in general not come to zero.
        with16.push_back(static_cast<uint8_t>(crc16 >> 8));
        with16.push_back(static_cast<uint8_t>(crc16));
        EXPECT_EQ(crc16Of(with16), 0) << text;

        const uint32_t sent = ~crc32Of(bytes);
        auto with32 = bytes;
        for (int i = 0; i < 4; ++i) {
            // The low byte goes first here, the reverse of CRC-16.
            with32.push_back(static_cast<uint8_t>(sent >> (8 * i)));
        }
        EXPECT_EQ(crc32Of(with32), 0xDEBB20E3u) << text;
    }
}

// Blocks are checked four (CRC-16) or eight and then four (CRC-32) bytes a
// step; every length and starting value must give what one update a byte
// gives, including the bytes left over after each kind of step.
TEST(ZmodemCrc, BlockUpdatesMatchOneUpdateAByte) {
    // 1031 is the largest start plus the largest length below, 3 + 1028. Raising either needs a
    // larger buffer, or subspan would run past its end.
    std::vector<uint8_t> bytes(1031);
    std::mt19937 random(20);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    for (size_t start : {size_t{0}, size_t{1}, size_t{3}}) {
        for (size_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 15, 16, 1024, 1027, 1028}) {
            const auto block = std::span<const uint8_t>(bytes).subspan(start, length);
            for (uint32_t initial : {0u, 0xFFFFFFFFu, 0x1D0F5A3Cu}) {
                // CRC-16 starts from the low half of the value: 1D0F5A3Ch gives 5A3Ch.
                uint16_t crc16 = static_cast<uint16_t>(initial);
                uint32_t crc32 = initial;
                for (uint8_t byte : block) {
                    crc16 = crc16Update(crc16, byte);
                    crc32 = crc32Update(crc32, byte);
                }
                EXPECT_EQ(crc16Update(static_cast<uint16_t>(initial), block), crc16)
                    << start << " " << length << " " << initial;
                EXPECT_EQ(crc32Update(initial, block), crc32)
                    << start << " " << length << " " << initial;
            }
        }
    }
}

}  // namespace
}  // namespace engine
