/*
 * Runs the ZMODEM sending functions against a scripted port and compares what the port recorded,
 * that is the sent bytes, the waits and the breaks, with literal expectations. The state that
 * matters sits in the link: m_lastSentByte decides whether a CR is escaped, and m_sendCrc32 picks
 * the CRC of binary headers and data subpackets. Tests set these fields directly before a call, so
 * a case needs no handshake. Most cases take a fresh port and link; where a port is used again,
 * its record is cleared first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FrameBytes.h"
#include "engine/ScriptedPort.h"
#include "engine/ZmodemCancel.h"
#include "engine/ZmodemWriter.h"

namespace engine {
namespace {

// An escaped byte is expected as two bytes, 18h and then the byte with bit 6 flipped: 10h becomes
// 18 50, and 8Dh after '@' becomes 18 CD. A single expected byte means it goes out unchanged.
struct EscapeCase {
    uint8_t previous;
    uint8_t byte;
    std::vector<uint8_t> expected;
};

TEST(ZmodemEscape, EachByteAfterEachPrevious) {
    const std::vector<EscapeCase> cases = {
        {0x00, 0x10, {0x18, 0x50}},
        {0x00, 0x11, {0x18, 0x51}},
        {0x00, 0x13, {0x18, 0x53}},
        {0x00, 0x18, {0x18, 0x58}},
        {0x00, 0x90, {0x18, 0xD0}},
        {0x00, 0x91, {0x18, 0xD1}},
        {0x00, 0x93, {0x18, 0xD3}},
        {0x00, 0x98, {0x18, 0xD8}},
        {0x00, 0x7F, {0x7F}},
        {0x00, 0xFF, {0xFF}},
        {0x00, 0x12, {0x12}},
        {0x00, 0x0D, {0x0D}},
        {0x00, 0x8D, {0x8D}},
        {0x41, 0x0D, {0x0D}},
        {0xC1, 0x0D, {0x0D}},
        // CR right after '@' (with or without bit 7) is escaped.
        {0x40, 0x0D, {0x18, 0x4D}},
        {0xC0, 0x0D, {0x18, 0x4D}},
        {0x40, 0x8D, {0x18, 0xCD}},
        {0x40, 0x41, {0x41}},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        ZmodemLink link(port);
        // Set by hand rather than by sending the previous byte, so that the port's record holds
        // nothing but the output for c.byte.
        link.m_lastSentByte = c.previous;
        SendEscaped(link, c.byte);
        EXPECT_EQ(port.sent(), c.expected) << std::hex << int(c.previous) << " " << int(c.byte);

        // A subpacket's data is escaped the same way, in its own loop.
        ScriptedPort subpacketPort;
        // A second link is needed because SendEscaped has already changed m_lastSentByte on the
        // first one.
        ZmodemLink subpacketLink(subpacketPort);
        subpacketLink.m_lastSentByte = c.previous;
        const uint8_t data[] = {c.byte};
        SendDataSubpacket(subpacketLink, data, 0x69);
        const auto& sent = subpacketPort.sent();
        ASSERT_GE(sent.size(), c.expected.size());
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), sent.begin()))
            << "subpacket " << std::hex << int(c.previous) << " " << int(c.byte);
        // The escaped data must be followed directly by the 18h that introduces the end byte. What
        // comes after it, the end byte and the CRC, is compared in full by the subpacket layout
        // test.
        EXPECT_EQ(sent[c.expected.size()], 0x18);
    }
}

TEST(ZmodemEscape, LastSentByteIsTheByteAsWritten) {
    ScriptedPort port;
    ZmodemLink link(port);
    // 40h then CR: the CR goes escaped; an escaped CR's written byte is 4Dh, so
    // the next CR goes plain.
    for (uint8_t byte : {0x40, 0x0D, 0x0D, 0x10, 0x0D}) {
        // All five bytes go through one link, so each call sees the m_lastSentByte its predecessor
        // left. Had the escaped CR left 40h there, the second CR would go out as 18 4D too.
        SendEscaped(link, byte);
    }
    EXPECT_EQ(port.sent(), wire("\x40\x18\x4D\x0D\x18\x50\x0D"));
    EXPECT_EQ(link.m_lastSentByte, 0x0D);
}

// One header in up to three encodings. An empty binary vector means that the form is not checked
// for this case, not that nothing is sent.
struct HeaderCase {
    const char* name;
    FrameType type;
    std::array<uint8_t, 4> p;
    std::vector<uint8_t> hex;
    std::vector<uint8_t> binary16;
    std::vector<uint8_t> binary32;
};

std::vector<HeaderCase> headerCases() {
    using namespace std::string_view_literals;
    // The literals are split after \x18 because A, B and C are hex digits and would be read as
    // part of the escape. The sv suffix keeps the length, since the binary forms contain NUL
    // bytes. In the hex form, two digits of type, eight of P0 to P3 and four of CRC are followed
    // by CR LF, and then by 11h except for ZACK and ZFIN.
    return {
        {"ZRQINIT",
         FrameType::Zrqinit,
         {0, 0, 0, 0},
         wire("**\x18"
              "B00000000000000\r\n\x11"sv),
         wire("*\x18"
              "A\0\0\0\0\0\0\0"sv),
         wire("*\x18"
              "C\0\0\0\0\0\x1d\xf7\x22\xc6"sv)},
        {"ZRINIT",
         FrameType::Zrinit,
         {0x00, 0x04, 0x00, 0x23},
         wire("**\x18"
              "B01000400236290\r\n\x11"sv),
         {},
         {}},
        {"ZACK",
         FrameType::Zack,
         {0x78, 0x56, 0x34, 0x12},
         wire("**\x18"
              "B03785634123e28\r\n"sv),
         {},
         {}},
        {"ZFIN",
         FrameType::Zfin,
         {0, 0, 0, 0},
         wire("**\x18"
              "B0800000000022d\r\n"sv),
         {},
         {}},
        {"ZRPOS",
         FrameType::Zrpos,
         {0, 0, 0, 0},
         wire("**\x18"
              "B0900000000a87c\r\n\x11"sv),
         wire("*\x18"
              "A\x09\0\0\0\0\xa8\x7c"sv),
         wire("*\x18"
              "C\x09\0\0\0\0\x6c\x95\x32\xcb"sv)},
        // P1 is 10h and one CRC-32 byte is 90h: both escaped.
        {"ZDATA",
         FrameType::Zdata,
         {0x00, 0x10, 0x00, 0x00},
         wire("**\x18"
              "B0a0010000005cd\r\n\x11"sv),
         wire("*\x18"
              "A\x0a\0\x18\x50\0\0\x05\xcd"sv),
         wire("*\x18"
              "C\x0a\0\x18\x50\0\0\xcc\x4c\xb4\x18\xd0"sv)},
        {"ZFILE",
         FrameType::Zfile,
         {0, 0, 0, 0x01},
         wire("**\x18"
              "B04000000019927\r\n\x11"sv),
         wire("*\x18"
              "A\x04\0\0\0\x01\x99\x27"sv),
         wire("*\x18"
              "C\x04\0\0\0\x01\x4b\x61\xa5\x44"sv)},
    };
}

ZmodemHeader headerOf(const HeaderCase& c) {
    ZmodemHeader header;
    // The senders also get the type as an argument of its own; both come from c.type, so the two
    // cannot disagree.
    header.type = static_cast<uint8_t>(c.type);
    header.p = c.p;
    return header;
}

TEST(ZmodemHeaderLayout, AllThreeFormsByteForByte) {
    for (const auto& c : headerCases()) {
        ScriptedPort port;
        ZmodemLink link(port);
        SendHexHeader(link, c.type, headerOf(c));
        EXPECT_EQ(port.sent(), c.hex) << c.name << " hex";
        for (bool crc32 : {false, true}) {
            const auto& expected = crc32 ? c.binary32 : c.binary16;
            if (expected.empty()) {
                continue;
            }
            // Without this the hex header would still stand before the binary one. The comparison
            // of waits below likewise expects a single pause for each pass, not a growing list.
            port.clearSent();
            // The same call writes the 'A' form with two CRC bytes or the 'C' form with four,
            // depending on this flag alone.
            link.m_sendCrc32 = crc32;
            SendBinaryHeader(link, c.type, headerOf(c));
            EXPECT_EQ(port.sent(), expected) << c.name << (crc32 ? " crc32" : " crc16");
            // Only ZDATA goes on to its data at once.
            const std::vector<uint16_t> pause =
                c.type == FrameType::Zdata ? std::vector<uint16_t>{} : std::vector<uint16_t>{500};
            EXPECT_EQ(port.waits(), pause) << c.name;
        }
    }
}

TEST(ZmodemPosition, LittleEndianInP0ToP3) {
    ZmodemHeader header;
    StorePosition(header, 0x12345678u);
    EXPECT_EQ(header.p, (std::array<uint8_t, 4>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(HeaderPosition(header), 0x12345678u);
    // With all 32 bits set, a lost or sign-damaged high byte would show in the value read back.
    StorePosition(header, 0xFFFFFFFFu);
    EXPECT_EQ(HeaderPosition(header), 0xFFFFFFFFu);
}

struct SubpacketLayoutCase {
    const char* name;
    bool crc32;
    std::vector<uint8_t> data;
    // Sent as it is after an 18h: 68h appears in the expected bytes as the letter h. It is covered
    // by the CRC too, which is why the empty subpacket ends in CD EC, the CRC-16 of 6Ah alone.
    uint8_t end;
    std::vector<uint8_t> expected;
    std::vector<uint16_t> waits;
};

TEST(ZmodemSubpacketLayout, DataEndAndCrc) {
    using namespace std::string_view_literals;
    // Of these end bytes only 6Bh (ZCRCW) brings a trailing 11h and a wait of 500. In the CRC-32
    // case the data byte 18h grows to 18 58 while 7Fh stays single, and four CRC bytes follow the
    // end byte.
    const std::vector<SubpacketLayoutCase> cases = {
        {"crc16 ZCRCE", false, wire("AB"), 0x68, wire("AB\x18h\xac\x9d"sv), {}},
        {"crc16 ZCRCW", false, wire("AB"), 0x6B, wire("AB\x18k\x9c\xfe\x11"sv), {500}},
        {"crc32 ZCRCG escaped data",
         true,
         wire("\x18\x7f"sv),
         0x69,
         wire("\x18\x58\x7f\x18i\x1f\x97\xbd\x71"sv),
         {}},
        {"crc16 empty ZCRCQ", false, {}, 0x6A, wire("\x18j\xcd\xec"sv), {}},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        ZmodemLink link(port);
        link.m_sendCrc32 = c.crc32;
        SendDataSubpacket(link, c.data, c.end);
        EXPECT_EQ(port.sent(), c.expected) << c.name;
        EXPECT_EQ(port.waits(), c.waits) << c.name;
    }
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(ZmodemAttention, BreakAndPauseBytesAndTheBound) {
    ScriptedPort port;
    ZmodemLink link(port);
    // DDh stands for a break and DEh for a wait of 2000; neither is sent. The literal is split so
    // that the letters c and d are not taken as further hex digits, and its closing NUL ends the
    // sequence.
    const char text[] =
        "ab\xdd"
        "c\xde"
        "d";
    SendAttention(link, text);
    EXPECT_EQ(port.sent(), wire("abcd"));
    EXPECT_EQ(port.breaks(), 1);
    EXPECT_EQ(port.waits(), std::vector<uint16_t>{2000});

    // Without a NUL, no more than 1024 bytes go out.
    std::vector<char> unterminated(2000, 'x');
    // Drops the four bytes of "abcd", which would otherwise bring the count below to 1028.
    port.clearSent();
    SendAttention(link, unterminated);
    EXPECT_EQ(port.sent().size(), 1024u);
}

TEST(ZmodemCancel, EightCansWithPausesThenBackspaces) {
    ScriptedPort port;
    // Seven unread bytes are put in first, so that unread() being 0 afterwards shows that
    // SendCancel discards waiting input.
    port.feed(wire("pending"));
    ZmodemLink link(port);
    SendCancel(link);
    EXPECT_EQ(port.unread(), 0u);
    EXPECT_EQ(port.sent(), wire("\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b"));
    EXPECT_EQ(port.waits(), std::vector<uint16_t>(8, 100));
}

}  // namespace
}  // namespace engine
