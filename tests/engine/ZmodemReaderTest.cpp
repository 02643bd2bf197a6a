/*
 * Drives ReadHeader and ReadEscaped with scripted bytes, gaps, a lost carrier and a pressed key,
 * and checks what they return and leave on the link. Good headers come from the project's own
 * writer, so reader and writer are checked against each other, while the damaged and hand-written
 * ones are byte literals. ReadHeader returns the frame type, or 16 for a cancel, -1 for a bad
 * header, -2 for a timeout and -3 for a lost carrier. Every case gets a new port and link, so
 * nothing carries over from one to the next.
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

enum class Form : uint8_t { Hex, Binary16, Binary32 };

// Lets the writer send into a scripted port and returns what it sent. The link's CRC choice is set
// only for the binary forms; a hex header has a single form.
std::vector<uint8_t> written(Form form, FrameType type, std::array<uint8_t, 4> p) {
    ScriptedPort port;
    ZmodemLink link(port);
    ZmodemHeader header;
    header.p = p;
    if (form == Form::Hex) {
        SendHexHeader(link, type, header);
    } else {
        link.m_sendCrc32 = form == Form::Binary32;
        SendBinaryHeader(link, type, header);
    }
    return port.sent();
}

struct RoundTripCase {
    FrameType type;
    std::array<uint8_t, 4> p;
};

// Positions and flags chosen so that bytes needing escapes (10h, 11h, 13h,
// 18h, their high twins, '@' CR) and the ZRUB bytes all appear.
const std::vector<RoundTripCase> roundTripCases = {
    {FrameType::Zrqinit, {0, 0, 0, 0}},           {FrameType::Zrinit, {0x00, 0x04, 0x00, 0x23}},
    {FrameType::Zfile, {0x18, 0x11, 0x13, 0x10}}, {FrameType::Zrpos, {0x40, 0x0D, 0x7F, 0xFF}},
    {FrameType::Zdata, {0x98, 0x91, 0x93, 0x90}}, {FrameType::Zeof, {0xC0, 0x8D, 0x00, 0x80}},
    {FrameType::Zcommand, {1, 2, 3, 4}},          {FrameType::Zfin, {0, 0, 0, 0}},
    {FrameType::Zack, {0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(ZmodemReadHeader, RoundTripEveryFormSplitAtEveryPoint) {
    for (Form form : {Form::Hex, Form::Binary16, Form::Binary32}) {
        for (const auto& c : roundTripCases) {
            const auto bytes = written(form, c.type, c.p);
            // The end value is included, so the header also arrives whole, once in the second feed
            // (split 0) and once in the first. In between, the pause falls after each byte in
            // turn, including between ZDLE and the byte it escapes.
            for (size_t split = 0; split <= bytes.size(); ++split) {
                ScriptedPort port;
                port.feed(std::span(bytes).first(split));
                port.feed(std::span(bytes).subspan(split), 1);
                ZmodemLink link(port);
                const std::string where = "form " + std::to_string(int(form)) + " type " +
                                          std::to_string(int(c.type)) + " split " +
                                          std::to_string(split);
                ASSERT_EQ(ReadHeader(link), static_cast<int16_t>(c.type)) << where;
                EXPECT_EQ(link.m_receiveHeader.p, c.p) << where;
                // P0 is the lowest byte of the position: 40h 0Dh 7Fh FFh reads as FF7F0D40h.
                EXPECT_EQ(link.m_lastPosition, uint32_t(c.p[0]) | uint32_t(c.p[1]) << 8 |
                                                   uint32_t(c.p[2]) << 16 | uint32_t(c.p[3]) << 24)
                    << where;
                const uint8_t format = form == Form::Hex ? 'B' : form == Form::Binary16 ? 'A' : 'C';
                EXPECT_EQ(link.m_lastHeaderFormat, format) << where;
                // A hex header's CR LF is taken; its XON is left for the next read.
                const bool xonLeft =
                    form == Form::Hex && c.type != FrameType::Zfin && c.type != FrameType::Zack;
                // ZFIN and ZACK are sent without an XON, so nothing is left after them. For the
                // binary forms this shows that the reader stops exactly at the last CRC byte.
                EXPECT_EQ(port.unread(), xonLeft ? 1u : 0u) << where;
            }
        }
    }
}

struct HeaderInputCase {
    const char* name;
    std::vector<uint8_t> input;
    int16_t expected;
    // No row of the input table sets this, so each of them also requires that ReadHeader leaves no
    // message, even when it fails.
    std::string message = {};
};

// The left side is taken by value, so the operands of a chain keep their contents and can be used
// in several rows.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// 18h is both CAN and ZDLE, so a run of them may be a cancel or the start of an escape, depending
// on what follows.
std::vector<uint8_t> cans(size_t count) {
    return std::vector<uint8_t>(count, 0x18);
}

TEST(ZmodemReadHeader, InputTable) {
    // The literal is broken after \x18 because a hex escape takes every hex digit that follows,
    // and 'B' is one. The sv suffix matters for the binary headers below, whose zero bytes would
    // end a C string.
    const auto zrqinit = wire(
        "**\x18"
        "B00000000000000\r\n\x11"sv);
    // The CRC rows differ from a good header in little: A8h 7Ch is the right CRC-16 for type 9 at
    // position 0, and the wrong one ends in 7Dh. Garbage is skipped until a header starts, but
    // once one has started, a fault in it gives -1 instead of a further search. A cancel needs its
    // CANs in a row: four, then "ab", then two make six but do not count.
    const std::vector<HeaderInputCase> cases = {
        {"plain ZRQINIT", zrqinit, 0},
        {"upper-case hex digits refused",
         wire("**\x18"
              "B0A0010000005CD\r\n"sv),
         -1},
        {"upper-case digit in the CRC only",
         wire("**\x18"
              "B0a0010000005Cd\r\n"sv),
         -1},
        {"hex CRC wrong",
         wire("**\x18"
              "B00000000000001\r\n"sv),
         -1},
        {"hex non-digit",
         wire("**\x18"
              "B0g000000000000\r\n"sv),
         -1},
        {"binary CRC-16 wrong",
         wire("*\x18"
              "A\x09\0\0\0\0\xa8\x7d"sv),
         -1},
        {"binary CRC-32 wrong",
         wire("*\x18"
              "C\x09\0\0\0\0\x6c\x95\x32\xca"sv),
         -1},
        {"binary CRC-32 header read as CRC-16",
         wire("*\x18"
              "A\x09\0\0\0\0\x6c\x95"sv),
         -1},
        {"garbage before the header", wire("CONNECT 2400\r\nrz\r"sv) + zrqinit, 0},
        {"XON and XOFF inside a hex header are skipped",
         wire("**\x18"
              "B0\x11"
              "00000\x13"
              "00000000\r\n"sv),
         0},
        {"hex header without its line end",
         wire("**\x18"
              "B00000000000000"sv),
         0},
        {"several pads",
         wire("*****\x18"
              "A\x09\0\0\0\0\xa8\x7c"sv),
         9},
        {"pad then garbage then a header", wire("*x"sv) + zrqinit, 0},
        {"unknown format byte is garbage",
         wire("*\x18"
              "D"sv) +
             zrqinit,
         0},
        {"nothing arrives", {}, -2},
        {"header stops part way",
         wire("**\x18"
              "B000000"sv),
         -2},
        {"five CANs are not a cancel", cans(5), -2},
        {"six CANs are a cancel", cans(6), 16},
        {"seven CANs are a cancel", cans(7), 16},
        {"garbage between CANs starts the count again", cans(4) + wire("ab") + cans(2), -2},
        {"garbage then six CANs", wire("ab") + cans(6), 16},
        {"CAN 'k' is the tail of a subpacket", wire("\x18k"sv), -1},
        {"ZDLE and four CANs inside a binary header",
         wire("*\x18"
              "A"sv) +
             cans(5),
         16},
        {"ZDLE and a subpacket end inside a binary header",
         wire("*\x18"
              "A\x18h"sv),
         -1},
        {"bad escape inside a binary header",
         wire("*\x18"
              "A\x18\x20"sv),
         -1},
        {"pad ZDLE CAN counts as a cancel", wire("*\x18") + cans(6), 16},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        port.feed(c.input);
        ZmodemLink link(port);
        EXPECT_EQ(ReadHeader(link), c.expected) << c.name;
        EXPECT_EQ(link.m_pendingMessage, c.message) << c.name;
    }
}

TEST(ZmodemReadHeader, GarbageLimitFollowsTheLineSpeed) {
    struct Case {
        uint32_t baud;
        size_t garbage;
        int16_t expected;
    };
    const auto zrqinit = wire(
        "**\x18"
        "B00000000000000\r\n\x11"sv);
    // The limit is twice the line speed, held at 32767: 300 baud allows 600 bytes and 16383 baud
    // 32766, while 115200 baud would give 230400 and gets 32767. Each pair of cases stands on both
    // sides of the limit.
    for (const Case& c :
         {Case{300, 600, 0}, Case{300, 601, -1}, Case{16383, 32766, 0}, Case{16383, 32767, -1},
          Case{115200, 32767, 0}, Case{115200, 32768, -1}}) {
        ScriptedPort port;
        port.feed(std::vector<uint8_t>(c.garbage, 'x') + zrqinit);
        ZmodemLink link(port);
        link.m_baud = c.baud;
        EXPECT_EQ(ReadHeader(link), c.expected) << c.baud << " " << c.garbage;
        // This failure leaves a message, unlike the -1 for a damaged header in the input table.
        EXPECT_EQ(link.m_pendingMessage, c.expected < 0 ? "Header is FUBAR" : "") << c.baud;
    }
}

TEST(ZmodemReadHeader, ReceiveTimeoutBetweenBytes) {
    const auto header = wire(
        "*\x18"
        "A\x09\0\0\0\0\xa8\x7c"sv);
    // The wait is 180 ticks unless the link says otherwise, just under ten seconds at 18.2 ticks a
    // second, and a byte arriving on the last tick still counts. The gap comes after the type
    // byte, so it is the wait inside a header that is measured.
    for (const auto& [gap, expected] :
         {std::pair{180u, int16_t{9}}, std::pair{181u, int16_t{-2}}}) {
        ScriptedPort port;
        port.feed(std::span(header).first(4));
        port.feed(std::span(header).subspan(4), gap);
        ZmodemLink link(port);
        EXPECT_EQ(ReadHeader(link), expected) << gap;
    }
    // The sender may set a longer timeout.
    ScriptedPort port;
    port.feed(std::span(header).first(4));
    port.feed(std::span(header).subspan(4), 600);
    ZmodemLink link(port);
    // It must be set before the read. The gap equals the new limit, so the last tick is again
    // included.
    link.m_receiveTimeoutTicks = 600;
    EXPECT_EQ(ReadHeader(link), 9);
}

TEST(ZmodemReadHeader, CarrierLost) {
    // The carrier goes while the reader is idle, in garbage, in a hex header and in a binary one.
    // With the carrier still up, input that stops early gives -2 instead. The four lengths differ
    // (0, 2, 6 and 4), so the size printed on failure tells which case it was.
    for (const auto& before : {wire(""), wire("xx"),
                               wire("**\x18"
                                    "B00"sv),
                               wire("*\x18"
                                    "C\x09"sv)}) {
        ScriptedPort port;
        port.feed(before);
        port.loseCarrier();
        ZmodemLink link(port);
        EXPECT_EQ(ReadHeader(link), -3) << before.size();
    }
}

TEST(ZmodemReadHeader, EscapeKeyCancels) {
    ScriptedPort port;
    port.feed(wire("garbage"));
    port.pressEscapeAt(0);
    ZmodemLink link(port);
    // The same value as for a cancel from the other side, so a caller can tell the two apart only
    // by the message. The local key also sends the cancel sequence, checked below.
    EXPECT_EQ(ReadHeader(link), 16);
    EXPECT_EQ(link.m_pendingMessage, "User Abort");
    EXPECT_EQ(port.sent(), cans(8) + std::vector<uint8_t>(10, 0x08));
}

struct EscapedCase {
    std::vector<uint8_t> input;
    int16_t expected;
};

TEST(ZmodemReadEscaped, DecodingTable) {
    // An escaped byte is decoded by flipping bit 40h: 50h gives 10h, and D8h gives 98h. The
    // subpacket ends 'h' to 'k' come back with 100h added, and five CANs as 110h, so neither can
    // be taken for data, which stays below 100h. With three or four CANs the extra ones are
    // dropped and the next byte is decoded as usual, 'A' (41h) giving 01h.
    const std::vector<EscapedCase> cases = {
        {wire("A"), 0x41},
        // Bare XON and XOFF are flow control, never data.
        {wire("\x11\x13"
              "A"sv),
         0x41},
        {wire("\x11"sv), -2},
        {wire("\x18\x50"sv), 0x10},
        {wire("\x18\xd8"sv), 0x98},
        {wire("\x18\x4d"sv), 0x0d},
        {wire("\x18h"sv), 0x168},
        {wire("\x18i"sv), 0x169},
        {wire("\x18j"sv), 0x16A},
        {wire("\x18k"sv), 0x16B},
        {wire("\x18l"sv), 0x7F},
        {wire("\x18m"sv), 0xFF},
        {cans(5), 0x110},
        {cans(4) + wire("A"), 0x01},
        {cans(3) + wire("A"), 0x01},
        {wire("\x18\x20"sv), -1},
        {wire("\x18\x7f"sv), -1},
        {wire("\x18"sv), -2},
        {cans(3), -2},
        {{}, -2},
    };
    for (const auto& c : cases) {
        ScriptedPort port;
        port.feed(c.input);
        ZmodemLink link(port);
        EXPECT_EQ(ReadEscaped(link), c.expected) << testing::PrintToString(c.input);
    }
}

}  // namespace
}  // namespace engine
