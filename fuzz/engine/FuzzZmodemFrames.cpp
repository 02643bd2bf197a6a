// Arbitrary line bytes through the ZMODEM frame reader, as a receiver reads
// them: headers, and after a header the data subpackets that may follow it.
// Checks: a subpacket never stores more than the 1024-byte buffer (a guard
// past it stays untouched), results stay within the documented codes, and
// every header read back is written again and reads back the same.
//
// The first input byte picks the line speed (for the garbage limit) and
// where a gap longer than the receive timeout falls; the rest is the line.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/ScriptedPort.h"
#include "engine/ZmodemReader.h"
#include "engine/ZmodemWriter.h"

namespace {

using namespace engine;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_zmodem_frames: %s\n", what);
        std::abort();
    }
}

bool isHeaderResult(int16_t result) {
    return (result >= 0 && result <= 255) || result == ZResult::Error ||
           result == ZResult::Timeout || result == ZResult::Rcdo;
}

bool isSubpacketResult(int16_t result) {
    return (result >= ZResult::GotCrcE && result <= ZResult::GotCrcW) || result == ZResult::Zcan ||
           result == ZResult::Error || result == ZResult::Timeout || result == ZResult::Rcdo;
}

void checkHeaderRoundTrip(const ZmodemLink& read, int16_t type) {
    ScriptedPort out;
    ZmodemLink writer(out);
    writer.m_sendCrc32 = read.m_lastHeaderFormat == 'C';
    const auto frame = static_cast<FrameType>(type);
    if (read.m_lastHeaderFormat == 'B') {
        SendHexHeader(writer, frame, read.m_receiveHeader);
    } else {
        SendBinaryHeader(writer, frame, read.m_receiveHeader);
    }
    ScriptedPort in;
    in.feed(out.sent());
    ZmodemLink reader(in);
    check(ReadHeader(reader) == type, "a header written again reads back as another type");
    check(reader.m_receiveHeader.p == read.m_receiveHeader.p, "a header's P0..P3 changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const uint8_t options = data[0];
    const std::span<const uint8_t> line(data + 1, size - 1);
    const size_t gapAt = line.empty() ? 0 : (options * 37u) % (line.size() + 1);

    ScriptedPort port;
    port.feed(line.first(gapAt));
    port.feed(line.subspan(gapAt), (options & 0x80) ? 181 : 1);
    ZmodemLink link(port);
    link.m_baud = (options & 0x40) ? 115200 : 300;

    constexpr size_t guardBytes = 16;
    std::vector<uint8_t> storage(SubpacketMaxBytes + guardBytes, 0xA5);
    const std::span<uint8_t> buffer(storage.data(), SubpacketMaxBytes);

    // Every round consumes line bytes or times out, so this bounds the loop.
    for (size_t round = 0; round <= line.size() + 2; ++round) {
        const int16_t header = ReadHeader(link);
        check(isHeaderResult(header), "ReadHeader returned an unknown code");
        check(link.m_pendingMessage.size() <= 255, "pending message too long");
        if (header == ZResult::Timeout || header == ZResult::Rcdo) {
            break;
        }
        if (header < 0) {
            continue;
        }
        checkHeaderRoundTrip(link, header);
        // Data follows ZDATA, ZFILE, ZSINIT and ZCOMMAND headers.
        if (header != 10 && header != 4 && header != 2 && header != 18) {
            continue;
        }
        for (size_t packet = 0; packet <= line.size(); ++packet) {
            const int16_t end = ReadDataSubpacket(link, buffer, SubpacketMaxBytes);
            check(isSubpacketResult(end), "ReadDataSubpacket returned an unknown code");
            check(link.m_receivedCount <= SubpacketMaxBytes, "subpacket count past the buffer");
            for (size_t i = SubpacketMaxBytes; i < storage.size(); ++i) {
                check(storage[i] == 0xA5, "a subpacket wrote past its buffer");
            }
            if (end != ZResult::GotCrcG && end != ZResult::GotCrcQ) {
                break;
            }
        }
    }
    return 0;
}
