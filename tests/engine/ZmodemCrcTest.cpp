#include <gtest/gtest.h>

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
        with16.push_back(static_cast<uint8_t>(crc16 >> 8));
        with16.push_back(static_cast<uint8_t>(crc16));
        EXPECT_EQ(crc16Of(with16), 0) << text;

        const uint32_t sent = ~crc32Of(bytes);
        auto with32 = bytes;
        for (int i = 0; i < 4; ++i) {
            with32.push_back(static_cast<uint8_t>(sent >> (8 * i)));
        }
        EXPECT_EQ(crc32Of(with32), 0xDEBB20E3u) << text;
    }
}

}  // namespace
}  // namespace engine
