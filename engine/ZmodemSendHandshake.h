#pragma once
// The sender's two exchanges around a file: waking the receiver until it
// answers ZRINIT, and the closing ZFIN exchange.

#include <cstdint>
#include <optional>

#include "ZmodemLink.h"

namespace engine {

// What the receiver's ZRINIT said.
struct ReceiverInit {
    uint16_t bufferLength = 0;  // 0: takes data without pauses
    bool crc32 = false;
};

// Reads up to 10 headers for a ZRINIT, answering what needs an answer; sets
// the link's send CRC-32 flag from it. Nothing when the receiver never said
// ZRINIT, cancelled, or the line failed.
[[nodiscard]] std::optional<ReceiverInit> waitForReceiverInit(ZmodemLink& link);

// ZFIN until the receiver answers ZFIN (then "OO"), gives up or goes quiet.
void closeSession(ZmodemLink& link, uint32_t sendPosition);

}  // namespace engine
