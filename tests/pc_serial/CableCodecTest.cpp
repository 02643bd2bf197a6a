/*
 * Checks the cable's frame format in both directions: a type byte, a two-byte little-endian
 * length, then the payload. Streams go through a decoder into a sink that writes each event as
 * text, so one string comparison covers content and order. Frames with an unknown type or
 * unsuitable contents must be skipped by their length, leaving the decoder in step for the next
 * one. The encoder is checked against literal bytes and by a round trip of data too long for one
 * frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/serial/CableCodec.h"

namespace pc::cable {
namespace {

// Records what a decoder reports as a readable trace.
struct Trace final : FrameSink {
    // Control events are written here at once, while data bytes wait in the other buffer. A
    // payload delivered in several pieces therefore gives the same text as one delivered whole.
    std::string events;
    std::vector<uint8_t> data;

    void onData(std::span<const uint8_t> bytes) override {
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    void onLines(uint8_t lines) override {
        // Pending data goes out first, so the trace keeps the order in which bytes and control
        // events arrived.
        flushData();
        events += "L" + std::to_string(lines) + " ";
    }
    void onSettings(const LineSettings& s) override {
        flushData();
        events += "S" + std::to_string(s.rateBitsPerSecond) + "," + std::to_string(s.dataBits) +
                  "," + std::to_string(static_cast<int>(s.parity)) + "," +
                  std::to_string(s.stopBits) + " ";
    }
    void onCallAge(uint32_t milliseconds) override {
        flushData();
        events += "A" + std::to_string(milliseconds) + " ";
    }
    // Data at the end of a stream has no later event to flush it, so the trace is complete only
    // after this call.
    std::string finish() {
        flushData();
        return events;
    }

private:
    void flushData() {
        if (!data.empty()) {
            events += "D" + std::string(data.begin(), data.end()) + " ";
            data.clear();
        }
    }
};

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> stream;
    const char* expected;
};

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    {
        std::vector<uint8_t> s;
        appendLines(s, 0x05);
        appendData(s, bytesOf("ATZ\r"));
        appendSettings(s, {9600, 7, Parity::Mark, 2});
        appendData(s, bytesOf("OK"));
        cases.push_back({"mixed frames", s, "L5 DATZ\r S9600,7,3,2 DOK "});
    }
    // A call of 3 h 25 min: 12,345,678 ms = 00BC614Eh, little endian.
    cases.push_back({"call age after the lines",
                     {0x02, 0x01, 0x00, 0x07, 0x04, 0x04, 0x00, 0x4E, 0x61, 0xBC, 0x00},
                     "L7 A12345678 "});
    cases.push_back({"call age of wrong length skipped",
                     {0x04, 0x02, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00, 0x05}, "L5 "});
    cases.push_back({"empty data frame is nothing", {0x01, 0x00, 0x00, 0x02, 0x01, 0x00, 0x03},
                     "L3 "});
    cases.push_back({"unknown type skipped by length",
                     {0x7F, 0x02, 0x00, 0xAA, 0xBB, 0x02, 0x01, 0x00, 0x01}, "L1 "});
    // The length covers both payload bytes. Taking just one would make the second 0x02 a frame
    // type with length 01 01, or 257, swallowing the data frame.
    cases.push_back({"lines frame of wrong length skipped",
                     {0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01, 0x00, 'x'}, "Dx "});
    // The rate bytes 60 09 00 00 are a valid 2400; the 9 after them is what rules the frame out.
    cases.push_back({"settings with 9 data bits skipped",
                     {0x03, 0x07, 0x00, 0x60, 0x09, 0, 0, 9, 0, 1, 0x02, 0x01, 0x00, 0x02}, "L2 "});
    cases.push_back({"oversized settings frame skipped whole",
                     [] {
                         std::vector<uint8_t> s = {0x03, 0x20, 0x00};
                         s.resize(s.size() + 0x20, 0x55);
                         appendLines(s, 7);
                         return s;
                     }(),
                     "L7 "});
    return cases;
}

TEST(CableCodec, DecodesFramesUnderEverySplit) {
    for (const auto& c : decodeCases()) {
        SCOPED_TRACE(c.name);
        {
            Trace whole;
            FrameDecoder decoder;
            decoder.feed(c.stream, whole);
            EXPECT_EQ(whole.finish(), c.expected);
            // No partial frame may remain, even where the stream contained skipped ones.
            EXPECT_TRUE(decoder.idle());
        }
        // Every pair of cut points, so every header and payload boundary is crossed.
        for (size_t a = 0; a <= c.stream.size(); ++a) {
            // Starting at a includes empty pieces, which must change nothing.
            for (size_t b = a; b <= c.stream.size(); ++b) {
                Trace trace;
                FrameDecoder decoder;
                const std::span<const uint8_t> all(c.stream);
                decoder.feed(all.subspan(0, a), trace);
                decoder.feed(all.subspan(a, b - a), trace);
                decoder.feed(all.subspan(b), trace);
                ASSERT_EQ(trace.finish(), c.expected) << "cuts at " << a << "," << b;
            }
        }
    }
}

TEST(CableCodec, EncodesHeaderLittleEndian) {
    std::vector<uint8_t> out;
    appendSettings(out, {115200, 8, Parity::None, 1});
    // 115200 is 0001C200h, so the rate is stored as 00 C2 01 00.
    const std::vector<uint8_t> expected = {0x03, 0x07, 0x00, 0x00, 0xC2, 0x01, 0x00, 8, 0, 1};
    EXPECT_EQ(out, expected);
    out.clear();
    appendCallAge(out, 12345678);
    EXPECT_EQ(out, (std::vector<uint8_t>{0x04, 0x04, 0x00, 0x4E, 0x61, 0xBC, 0x00}));
}

TEST(CableCodec, SplitsLargeDataIntoMaximalFrames) {
    // Two full frames and one of 10 bytes, hence three headers below.
    std::vector<uint8_t> payload(MaxPayload * 2 + 10);
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<uint8_t> out;
    appendData(out, payload);
    ASSERT_EQ(out.size(), payload.size() + 3 * HeaderBytes);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0xFF);

    std::vector<uint8_t> got;
    FrameCallbacks sink;
    sink.data = [&](std::span<const uint8_t> b) { got.insert(got.end(), b.begin(), b.end()); };
    FrameDecoder decoder;
    const std::span<const uint8_t> all(out);
    // Pieces of 4093 bytes don't line up with frames: the 17th starts at 65488 and holds the first
    // frame's last 50 bytes, then the second header.
    for (size_t at = 0; at < all.size(); at += 4093) {
        decoder.feed(all.subspan(at, std::min<size_t>(4093, all.size() - at)), sink);
    }
    EXPECT_EQ(got, payload);
}

}  // namespace
}  // namespace pc::cable
