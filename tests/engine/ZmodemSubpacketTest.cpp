/*
 * Checks how ReadDataSubpacket takes data subpackets off a scripted port, both with intact input
 * and with damaged, overlong or interrupted input. The round-trip and length tests feed it what
 * SendDataSubpacket wrote, while the failure cases use bytes spelled out by hand, so an error
 * shared by writer and reader would still show there. Each test sets the last header format before
 * reading, since that selects the CRC. The outcome is then spread over the return value, the
 * received count and the pending message, with the port showing what was left unread or sent back.
 */
#include <gtest/gtest.h>

#include <string>

#include "FrameBytes.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemReader.h"
#include "engine/ZmodemWriter.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

// Runs the real writer on a port of its own and hands back the bytes it sent, escapes and CRC
// included. The crc32 flag must agree with the header format the reading side is given later.
std::vector<uint8_t> written(bool crc32, const std::vector<uint8_t>& data, uint8_t end) {
    ScriptedPort port;
    ZmodemLink link(port);
    link.m_sendCrc32 = crc32;
    SendDataSubpacket(link, data, end);
    return port.sent();
}

// All 256 values make sure that each byte needing an escape occurs. In the counting run 0Dh
// follows 0Ch, so the pairs 40h 0Dh and C0h 8Dh have to be appended.
std::vector<uint8_t> everyByte() {
    std::vector<uint8_t> data;
    for (int i = 0; i < 256; ++i) {
        data.push_back(static_cast<uint8_t>(i));
    }
    // '@' CR, twice over, for the escaping after 40h.
    for (uint8_t byte : {0x40, 0x0D, 0xC0, 0x8D}) {
        data.push_back(byte);
    }
    return data;
}

// Pairs an end byte with the code the reader returns for it, which is the byte plus 100h: 68h
// gives 168h.
struct EndCase {
    uint8_t end;
    int16_t code;
};

const EndCase ends[] = {{0x68, 0x168}, {0x69, 0x169}, {0x6A, 0x16A}, {0x6B, 0x16B}};

TEST(ZmodemReadDataSubpacket, RoundTripEveryEndBothCrcsSplitAtEveryPoint) {
    const std::vector<std::vector<uint8_t>> payloads = {{}, wire("x"), everyByte()};
    for (bool crc32 : {false, true}) {
        for (const auto& data : payloads) {
            for (const EndCase& e : ends) {
                const auto bytes = written(crc32, data, e.end);
                // With n bytes, splits 0 to n go byte by byte and n + 1 to 2n + 1 repeat the same
                // cuts with blocks. For n = 4, split 7 is the block pass cut at 2. The cuts at 0
                // and n leave one of the two parts empty.
                for (size_t split = 0; split <= bytes.size() * 2 + 1; ++split) {
                    // Every split twice: byte by byte, then with the arrived
                    // bytes offered as a block.
                    const bool blocks = split > bytes.size();
                    const size_t at = blocks ? split - bytes.size() - 1 : split;
                    ScriptedPort port;
                    port.offerWaiting(blocks);
                    port.feed(std::span(bytes).first(at));
                    port.feed(std::span(bytes).subspan(at), 1);
                    ZmodemLink link(port);
                    link.m_lastHeaderFormat = crc32 ? 'C' : 'A';
                    std::vector<uint8_t> buffer(1024);
                    const std::string where =
                        std::to_string(crc32) + " size " + std::to_string(data.size()) + " end " +
                        std::to_string(e.end) + " split " + std::to_string(at) +
                        (blocks ? " blocks" : "");
                    // ASSERT ends the test at the first bad split. The count is checked before the
                    // contents, because the comparison below covers just the expected bytes and
                    // would miss extra ones.
                    ASSERT_EQ(ReadDataSubpacket(link, buffer, 1024), e.code) << where;
                    ASSERT_EQ(link.m_receivedCount, data.size()) << where;
                    EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin())) << where;
                    EXPECT_EQ(link.m_pendingMessage, "") << where;
                }
            }
        }
    }
}

// Format 'B' must select CRC-16 as 'A' does; only 'C' goes with CRC-32 in these tests.
TEST(ZmodemReadDataSubpacket, HexHeaderMeansCrc16) {
    const auto bytes = written(false, wire("abc"), 0x6B);
    ScriptedPort port;
    port.feed(bytes);
    ZmodemLink link(port);
    link.m_lastHeaderFormat = 'B';
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(ReadDataSubpacket(link, buffer, 1024), 0x16B);
}

TEST(ZmodemReadDataSubpacket, LengthBoundedByMaximumAndBuffer) {
    struct Case {
        size_t dataBytes;
        size_t maxLength;
        size_t bufferBytes;
        int16_t expected;
        const char* message;
    };
    // The smaller of maximum and buffer is the limit, and a subpacket of exactly that length is
    // accepted. So 1024 bytes pass with a maximum of 4096, but 1025 fail because the buffer holds
    // 1024.
    const Case cases[] = {
        {1024, 1024, 1024, 0x168, ""},
        {1025, 1024, 1024, -1, "Long Packet"},
        {4096, 1024, 1024, -1, "Long Packet"},
        {33, 32, 1024, -1, "Long Packet"},
        {32, 32, 1024, 0x168, ""},
        {1024, 4096, 1024, 0x168, ""},
        {1025, 4096, 1024, -1, "Long Packet"},
    };
    for (const Case& c : cases) {
        // Bit 0 of way picks the CRC and bit 1 the block offering, so the four passes cover each
        // combination.
        for (int way = 0; way < 4; ++way) {
            const bool crc32 = (way & 1) != 0;
            std::vector<uint8_t> data(c.dataBytes);
            for (size_t i = 0; i < data.size(); ++i) {
                // As 7 is odd, any 256 consecutive bytes hold every value once, so the longer
                // cases also contain escaped bytes, which must count as one byte each towards the
                // limit.
                data[i] = static_cast<uint8_t>(i * 7);
            }
            ScriptedPort port;
            port.offerWaiting((way & 2) != 0);
            port.feed(written(crc32, data, 0x68));
            ZmodemLink link(port);
            link.m_lastHeaderFormat = crc32 ? 'C' : 'A';
            // One guard byte past the buffer shows nothing is written beyond it.
            std::vector<uint8_t> storage(c.bufferBytes + 1, 0xEE);
            const auto result =
                ReadDataSubpacket(link, std::span(storage).first(c.bufferBytes), c.maxLength);
            EXPECT_EQ(result, c.expected) << c.dataBytes << " " << c.maxLength << " way " << way;
            EXPECT_EQ(link.m_pendingMessage, c.message) << c.dataBytes;
            EXPECT_EQ(storage.back(), 0xEE) << c.dataBytes;
            // This holds for refused subpackets too: the count stays within the limit even when
            // more data arrived.
            EXPECT_LE(link.m_receivedCount, std::min(c.maxLength, c.bufferBytes));
        }
    }
}

struct FailureCase {
    const char* name;
    std::vector<uint8_t> input;
    bool carrierLost;
    int16_t expected;
    std::string message;
};

// The damaged rows vary the good one a little at a time. Changing h to i while keeping the CRC
// fails, which shows that the CRC covers the end byte. A wrong CRC returns -1 without a message,
// whereas a bad escape returns -1 with "Debris". The same "AB" gives -2 while the carrier holds
// and -3 once it is lost. Some literals are split because \x11 followed by "AB" would take the
// letters as hex digits.
TEST(ZmodemReadDataSubpacket, FailureTable) {
    // "AB" ZCRCE with CRC-16 is AB ZDLE h AC 9D.
    const std::vector<FailureCase> cases = {
        {"good", wire("AB\x18h\xac\x9d"sv), false, 0x168, ""},
        {"the XON ending a hex header before the data",
         wire("\x11"
              "AB\x18h\xac\x9d"sv),
         false, 0x168, ""},
        {"XOFF and XON amid the data",
         wire("A\x13\x11"
              "B\x18h\xac\x9d"sv),
         false, 0x168, ""},
        {"bad CRC", wire("AB\x18h\xac\x9e"sv), false, -1, ""},
        {"CRC of another end", wire("AB\x18i\xac\x9d"sv), false, -1, ""},
        {"five cancels in data", wire("AB\x18\x18\x18\x18\x18"sv), false, 16, "Got CANned"},
        {"five cancels in the CRC", wire("AB\x18h\x18\x18\x18\x18\x18"sv), false, 16, "Got CANned"},
        {"bad escape", wire("AB\x18\x20"sv), false, -1, "Debris"},
        // An end code where a CRC byte belongs must not pass as a checked end.
        {"end code in the CRC is not a good end", wire("AB\x18h\x18h"sv), false, -1, "Debris"},
        {"stops in the data", wire("AB"), false, -2, "Timeout"},
        {"stops in the CRC", wire("AB\x18h\xac"sv), false, -2, "Timeout"},
        {"carrier lost in the data", wire("AB"), true, -3, "No Carrier"},
        {"carrier lost in the CRC", wire("AB\x18h"sv), true, -3, "No Carrier"},
    };
    for (const auto& c : cases) {
        size_t unreadByteByByte = 0;
        // The byte-by-byte pass has to come first, as it records the unread count that the block
        // pass is compared with.
        for (bool blocks : {false, true}) {
            ScriptedPort port;
            port.offerWaiting(blocks);
            port.feed(c.input);
            if (c.carrierLost) {
                port.loseCarrier();
            }
            ZmodemLink link(port);
            link.m_lastHeaderFormat = 'A';
            std::vector<uint8_t> buffer(1024);
            EXPECT_EQ(ReadDataSubpacket(link, buffer, 1024), c.expected) << c.name << blocks;
            EXPECT_EQ(link.m_pendingMessage, c.message) << c.name << blocks;
            // Taken as a block or byte by byte, the same bytes stay unread.
            if (blocks) {
                EXPECT_EQ(port.unread(), unreadByteByByte) << c.name;
            } else {
                unreadByteByByte = port.unread();
            }
        }
    }
}

// After a bad escape the rest of the line's bytes cannot be trusted as data, so "more noise" must
// be gone on return and not be left for the next read.
TEST(ZmodemReadDataSubpacket, DebrisEmptiesTheReceiveBuffer) {
    ScriptedPort port;
    port.feed(wire("AB\x18\x20more noise"sv));
    ZmodemLink link(port);
    link.m_lastHeaderFormat = 'A';
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(ReadDataSubpacket(link, buffer, 1024), -1);
    EXPECT_EQ(port.unread(), 0u);
}

// These bytes alone would read as a good 168h, so the key press outranks a complete subpacket. The
// result is 16, the same as for five cancels from the other side, and only the message tells the
// two apart. The reader also sends 18 bytes itself here, so a read can write to the port.
TEST(ZmodemReadDataSubpacket, EscapeKeyAtTheEndCancels) {
    ScriptedPort port;
    port.feed(wire("AB\x18h\xac\x9d"sv));
    port.pressEscapeAt(0);
    ZmodemLink link(port);
    link.m_lastHeaderFormat = 'A';
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(ReadDataSubpacket(link, buffer, 1024), 16);
    EXPECT_EQ(link.m_pendingMessage, "User Abort");
    EXPECT_EQ(port.sent().size(), 18u);
}

}  // namespace
}  // namespace engine
