// The block format, the checksum and CRC-16/XMODEM, with known values.

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "transfer/XmodemBlock.h"

namespace {

using namespace transfer;

// Checks block building, the two block checks and block judging on plain byte arrays, with no port
// or clock involved. Fixed values pin crc16Xmodem and checksum8 first, and the later tests use
// those functions to work out the check bytes they expect. Blocks from buildBlock are then
// compared field by field, or damaged in one byte and passed to neededLength and judgeBlock. A
// change to the layout in buildBlock therefore shows up in the judging test as well.
std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

struct CrcCase {
    const char* name;
    std::vector<uint8_t> data;
    uint16_t crc;
    uint8_t sum;
};

TEST(XmodemBlock, ChecksAgainstKnownValues) {
    // The sum keeps only its low eight bits: FFh + FFh + 03h is 201h, which leaves 01h, and 128
    // bytes of 1Ah add up to D00h, which leaves 00h.
    const std::vector<CrcCase> cases = {
        {"check string", bytesOf("123456789"), 0x31C3, 0xDD},
        {"empty", {}, 0x0000, 0x00},
        {"one A", bytesOf("A"), 0x58E5, 0x41},
        {"sum wraps", {0xFF, 0xFF, 0x03}, 0xFCFF, 0x01},
        {"128 pad bytes", std::vector<uint8_t>(128, 0x1A), 0xF8B0, 0x00},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc16Xmodem(c.data), c.crc) << c.name;
        EXPECT_EQ(checksum8(c.data), c.sum) << c.name;
    }
}

TEST(XmodemBlock, BuiltBlocksFollowTheFieldTable) {
    std::vector<uint8_t> data(128, 0x1A);
    data[0] = 'h';
    data[1] = 'i';
    std::array<uint8_t, 1029> out{};

    ASSERT_EQ(buildBlock(out, 1, data, BlockCheck::Checksum), 132u);
    EXPECT_EQ(out[0], 0x01);
    EXPECT_EQ(out[1], 1);
    // Number and complement add up to FFh, so 1 goes with 254 and, further down, FFh goes with 0.
    EXPECT_EQ(out[2], 254);
    EXPECT_EQ(out[3], 'h');
    EXPECT_EQ(out[4], 'i');
    // Three header bytes put 128 data bytes at 3 to 130. The check starts at 131 and makes the
    // block 132 bytes long with a sum, 133 with a CRC.
    EXPECT_EQ(out[130], 0x1A);
    EXPECT_EQ(out[131], checksum8(data));

    ASSERT_EQ(buildBlock(out, 0xFF, data, BlockCheck::Crc16), 133u);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x00);
    const uint16_t crc = crc16Xmodem(data);
    // The CRC travels high byte first.
    EXPECT_EQ(out[131], crc >> 8);
    EXPECT_EQ(out[132], crc & 0xFF);

    std::vector<uint8_t> longData(1024, 0x55);
    ASSERT_EQ(buildBlock(out, 7, longData, BlockCheck::Crc16), 1029u);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1027], crc16Xmodem(longData) >> 8);
}

TEST(XmodemBlock, JudgingFindsEachFault) {
    std::vector<uint8_t> data(128);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::array<uint8_t, 1029> good{};
    (void)buildBlock(good, 5, data, BlockCheck::Crc16);
    std::array<uint8_t, 1029> goodSum{};
    (void)buildBlock(goodSum, 5, data, BlockCheck::Checksum);
    std::vector<uint8_t> longData(1024, 0x33);
    std::array<uint8_t, 1029> goodLong{};
    (void)buildBlock(goodLong, 9, longData, BlockCheck::Crc16);

    struct Case {
        const char* name;
        std::array<uint8_t, 1029> block;
        // As 0 means no change, the table cannot damage the start byte; the junk block at the end
        // covers that.
        size_t flipAt;  // 0: no change
        BlockCheck check;
        bool acceptLong;
        BlockVerdict verdict;
        size_t needed;
    };
    const std::vector<Case> cases = {
        {"good crc", good, 0, BlockCheck::Crc16, false, BlockVerdict::Good, 133},
        {"good sum", goodSum, 0, BlockCheck::Checksum, false, BlockVerdict::Good, 132},
        {"data byte", good, 40, BlockCheck::Crc16, false, BlockVerdict::BadCheck, 133},
        {"crc low byte", good, 132, BlockCheck::Crc16, false, BlockVerdict::BadCheck, 133},
        {"sum byte", goodSum, 131, BlockCheck::Checksum, false, BlockVerdict::BadCheck, 132},
        {"complement", good, 2, BlockCheck::Crc16, false, BlockVerdict::BadComplement, 133},
        {"long accepted", goodLong, 0, BlockCheck::Crc16, true, BlockVerdict::Good, 1029},
        {"long refused by the short receiver", goodLong, 0, BlockCheck::Crc16, false,
         BlockVerdict::BadStart, 133},
    };
    // Taken by copy, since the flip below changes the block.
    for (auto c : cases) {
        if (c.flipAt != 0)
            c.block[c.flipAt] ^= 0x10;
        EXPECT_EQ(neededLength(c.block[0], c.check, c.acceptLong), c.needed) << c.name;
        const JudgedBlock judged = judgeBlock(c.block, c.check, c.acceptLong);
        EXPECT_EQ(judged.verdict, c.verdict) << c.name;
        if (c.verdict == BlockVerdict::Good) {
            EXPECT_EQ(judged.number, c.block[1]) << c.name;
        }
    }
    std::array<uint8_t, 1029> junk = good;
    junk[0] = 'x';
    EXPECT_EQ(judgeBlock(junk, BlockCheck::Crc16, true).verdict, BlockVerdict::BadStart);
}

}  // namespace
