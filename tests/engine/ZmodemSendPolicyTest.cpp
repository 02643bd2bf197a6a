// The sender's decisions without a line: timeouts and block lengths from the
// line speed, the subpacket length through line trouble and good runs, how
// subpackets end, and the ZFILE information subpacket.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ZmodemSendInfo.h"
#include "engine/ZmodemSendPolicy.h"

namespace engine {
namespace {

// Two inputs set the block length: the speed picks it, and a nonzero receiver buffer caps it,
// while a buffer of 0 means no cap. At 300 baud the length is 256, or 100 with a 100-byte buffer;
// at 115200 a 2048-byte buffer leaves 1024 as it is. The timeout does not depend on the buffer. It
// grows as the speed falls, from 568 ticks at 600 baud to 1137 at 300, with 180 as the floor for
// fast lines and the answer for speed 0.
TEST(ZmodemSendPolicy, LineSpeedGivesTimeoutBlockLengthAndEstimate) {
    struct Case {
        uint32_t baud;
        uint16_t receiverBuffer;
        uint16_t blockLength;
        uint16_t timeoutTicks;
    };
    const Case cases[] = {
        {115200, 0, 1024, 180}, {2400, 0, 1024, 180},      {1200, 0, 1024, 284},
        {600, 0, 512, 568},     {300, 0, 256, 1137},       {110, 0, 128, 3102},
        {0, 0, 128, 180},       {115200, 2048, 1024, 180}, {115200, 512, 512, 180},
        {300, 100, 100, 1137},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(initialBlockLength(c.baud, c.receiverBuffer), c.blockLength)
            << c.baud << " " << c.receiverBuffer;
        EXPECT_EQ(sendReceiveTimeoutTicks(c.baud), c.timeoutTicks) << c.baud;
    }
    // The estimate counts ten bits for each byte, so 115200 bytes at 115200 baud take 10 seconds.
    // Speed 0 must give 0, not a division by zero. The largest 32-bit size at 300 baud would come
    // to over 143 million seconds, so the result stops at 65535.
    EXPECT_EQ(sendEstimatedSeconds(115200, 115200), 10);
    EXPECT_EQ(sendEstimatedSeconds(2400, 2400), 10);
    EXPECT_EQ(sendEstimatedSeconds(0, 2400), 0);
    EXPECT_EQ(sendEstimatedSeconds(1000, 0), 0);
    EXPECT_EQ(sendEstimatedSeconds(0xFFFFFFFFu, 300), 65535);
}

// 'T' line trouble (a ZRPOS), 'G' a good subpacket; the length after each.
TEST(ZmodemSendPolicy, SubpacketLengthThroughTroubleAndGoodRuns) {
    struct Case {
        const char* name;
        uint16_t blockLength;
        std::string events;
        std::vector<uint16_t> lengths;
    };
    // A cut divides the length by four but not below 32: 64 / 4 = 16 becomes 32. The block length
    // is the ceiling and wins over that floor, which is why 16 stays 16.
    const Case cases[] = {
        {"cuts to a quarter, then stays at 32", 1024, "TTTT", {256, 64, 32, 32}},
        {"good subpackets at the full length change nothing", 1024, "GGG", {1024, 1024, 1024}},
        // After one cut 3 good ones are needed, and the 4th doubles.
        {"doubles after more than the needed run",
         1024,
         "TGGGGGGGG",
         {256, 256, 256, 256, 512, 512, 512, 512, 1024}},
        // After two cuts 7 are needed at each step.
        {"the needed run grows with each cut",
         1024,
         "TTGGGGGGGG",
         {256, 64, 64, 64, 64, 64, 64, 64, 64, 128}},
        {"a small receiver buffer is never exceeded", 16, "TG", {16, 16}},
        {"32 stays the floor below 128", 100, "TGGGG", {32, 32, 32, 32, 64}},
    };
    for (const Case& c : cases) {
        // A sizer remembers how long a good run its earlier cuts demand, so each case starts with
        // a fresh one.
        BlockSizer sizer(c.blockLength);
        std::vector<uint16_t> lengths;
        for (char event : c.events) {
            if (event == 'T') {
                sizer.lineTrouble();
            } else {
                sizer.subpacketSent();
            }
            lengths.push_back(sizer.current());
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
    // Each cut turns the needed run n into 2n + 1, even once the length can shrink no further: the
    // third cut gives length 32 and run 15, the fourth keeps 32 but asks for 31.
    BlockSizer sizer(1024);
    std::vector<uint16_t> needed;
    for (int i = 0; i < 4; ++i) {
        sizer.lineTrouble();
        needed.push_back(sizer.goodNeeded());
    }
    EXPECT_EQ(needed, (std::vector<uint16_t>{3, 7, 15, 31}));
}

// The window adds up the bytes sent since the last new frame. A read shorter than asked means the
// end of the file and gives 'h', whatever the buffer; otherwise a total that reaches a nonzero
// buffer gives 'k', and anything else 'i'. With 2048 bytes, the first 1024 give 'i' and the second
// 'k'.
TEST(ZmodemSendPolicy, SubpacketEnds) {
    struct Case {
        const char* name;
        uint16_t receiverBuffer;
        // Bytes read for each subpacket of 1024 asked; -1 starts a new frame.
        std::vector<int> reads;
        std::string ends;  // 'h' ZCRCE, 'i' ZCRCG, 'k' ZCRCW
    };
    const Case cases[] = {
        {"streaming without a buffer", 0, {1024, 1024, 1024, 10}, "iiih"},
        {"a 2048-byte buffer gets ZCRCW every second subpacket",
         2048,
         {1024, 1024, -1, 1024, 1024, -1, 1024},
         "ikiki"},
        {"a buffer smaller than a subpacket waits after each", 512, {1024, -1, 1024}, "kk"},
        {"the end of the file ends the frame", 2048, {1024, 0}, "ih"},
    };
    for (const Case& c : cases) {
        FrameWindow window(c.receiverBuffer);
        window.newFrame();
        std::string ends;
        for (int read : c.reads) {
            if (read < 0) {
                // Without this reset the total would stay at 2048 and the next subpacket would end
                // in 'k' again. A new frame adds no letter to the result.
                window.newFrame();
            } else {
                ends += static_cast<char>(window.endFor(static_cast<size_t>(read), 1024));
            }
        }
        EXPECT_EQ(ends, c.ends) << c.name;
    }
}

TEST(ZmodemSendInfo, NameSizeAndDateAsTheReceiverReadsThem) {
    struct Case {
        const char* name;
        uint32_t size;
        int64_t modified;  // seconds since 1970 UTC
        std::string expected;
    };
    // The expected bytes are the lower-case name, a NUL, the size in decimal, a space and the date
    // in octal with a leading 0. The explicit lengths keep the text after the NUL, and the
    // literals are split because "\0" directly followed by "130" would be read as the escape \013.
    const Case cases[] = {
        {"FILE.TXT", 130,
         767968496,  // 1994-05-03 12:34:56
         std::string("file.txt\0"
                     "130 05561442360",
                     24)},
        {"EMPTY", 0,
         315532800,  // 1980-01-01 00:00:00
         std::string("empty\0"
                     "0 02263523000",
                     19)},
        {"Leap.Day", 4000000000u,
         951804428,  // 2000-02-29 06:07:08
         std::string("leap.day\0"
                     "4000000000 07056661014",
                     31)},
        // Only A-Z change: other bytes of a host name go as they are.
        {"A_\xC4.Z1", 1, 315532800,
         std::string("a_\xC4.z1\0"
                     "1 02263523000",
                     20)},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> info = fileInformation(c.name, c.size, c.modified);
        EXPECT_EQ(std::string(info.begin(), info.end()), c.expected) << c.name;
    }
    // An overlong name is cut so that size and date survive: the tail takes 14 bytes with its NUL,
    // which leaves 1010 of the 2000 letters.
    const std::vector<uint8_t> long_ = fileInformation(std::string(2000, 'N'), 7, 315532800);
    ASSERT_EQ(long_.size(), 1024u);
    EXPECT_EQ(std::string(long_.end() - 14, long_.end()), std::string("\0"
                                                                      "7 02263523000",
                                                                      14));
}

}  // namespace
}  // namespace engine
