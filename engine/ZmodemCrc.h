#pragma once
// The two checks of ZMODEM frames, computed by the engine itself.
// CRC-16/XMODEM: polynomial 1021h, initial value 0, no reflection, sent high
// byte first; over the covered bytes followed by the two CRC bytes it is 0.
// CRC-32 (IEEE 802.3): reflected polynomial EDB88320h, initial FFFFFFFFh; the
// complement of the running value is sent low byte first, and the running
// value over the covered bytes and the four sent bytes is DEBB20E3h.

#include <cstdint>
#include <span>

namespace engine {

inline constexpr uint16_t Crc16Initial = 0;
inline constexpr uint32_t Crc32Initial = 0xFFFFFFFFu;
inline constexpr uint32_t Crc32Residue = 0xDEBB20E3u;

[[nodiscard]] uint16_t crc16Update(uint16_t crc, uint8_t byte);
[[nodiscard]] uint32_t crc32Update(uint32_t crc, uint8_t byte);
// The same as one update a byte, in order, over a block.
[[nodiscard]] uint16_t crc16Update(uint16_t crc, std::span<const uint8_t> bytes);
[[nodiscard]] uint32_t crc32Update(uint32_t crc, std::span<const uint8_t> bytes);

[[nodiscard]] uint16_t crc16Of(std::span<const uint8_t> bytes);
// The running value (not yet complemented).
[[nodiscard]] uint32_t crc32Of(std::span<const uint8_t> bytes);

}  // namespace engine
