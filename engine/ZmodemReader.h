#pragma once
// Reading ZMODEM frames: bytes with the receive timeout, ZDLE decoding,
// headers in all three forms, and data subpackets. Results are the codes of
// ZResult; failures leave a short text in the link's pending message.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ZmodemLink.h"

namespace engine {

[[nodiscard]] int16_t ReadLine(ZmodemLink& link);
// ReadLine, skipping XON and XOFF.
[[nodiscard]] int16_t ReadHeaderByte(ZmodemLink& link);
// One byte or code with ZDLE decoding; bare XON and XOFF are skipped.
[[nodiscard]] int16_t ReadEscaped(ZmodemLink& link);

// The next header into the link's receive header. Returns its type, or
// ZResult::Zcan when cancelled, or Error, Timeout, Rcdo.
[[nodiscard]] int16_t ReadHeader(ZmodemLink& link);

// One data subpacket into buffer, at most maxLength bytes (and never more than
// the buffer holds; a longer subpacket is an error). Returns GotCrcE..GotCrcW,
// or Zcan, Error, Timeout, Rcdo; the bytes stored are in m_receivedCount.
[[nodiscard]] int16_t ReadDataSubpacket(ZmodemLink& link, std::span<uint8_t> buffer,
                                        size_t maxLength);

}  // namespace engine
