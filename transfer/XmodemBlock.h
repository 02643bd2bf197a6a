#pragma once
// The XMODEM block on the wire, its control bytes, and the two checks (the
// 8-bit sum and CRC-16/XMODEM). One block:
//
//   offset      size         field
//   0           1            start byte: SOH for 128 data bytes, STX for 1024
//   1           1            block number, modulo 256; the first block is 1
//   2           1            255 - block number
//   3           128 or 1024  data; the last block of a file is padded with 1Ah
//   3 + size    1            checksum mode: sum of the data bytes modulo 256
//   3 + size    2            CRC mode: CRC-16 of the data, high byte first
//
// So a block is 132 bytes in checksum mode and 133 or 1029 in CRC mode.

#include <cstddef>
#include <cstdint>
#include <span>

namespace transfer {

namespace XmodemByte {
inline constexpr uint8_t Soh = 0x01;
inline constexpr uint8_t Stx = 0x02;
inline constexpr uint8_t Eot = 0x04;
inline constexpr uint8_t Ack = 0x06;
inline constexpr uint8_t Nak = 0x15;
inline constexpr uint8_t Can = 0x18;
inline constexpr uint8_t CrcRequest = 0x43;  // 'C'
inline constexpr uint8_t Pad = 0x1A;
}  // namespace XmodemByte

namespace BlockField {
inline constexpr size_t Start = 0;
inline constexpr size_t Number = 1;
inline constexpr size_t Complement = 2;
inline constexpr size_t Data = 3;
}  // namespace BlockField

inline constexpr uint16_t ShortBlockSize = 128;
inline constexpr uint16_t LongBlockSize = 1024;
inline constexpr size_t MaxBlockLength = BlockField::Data + LongBlockSize + 2;

enum class BlockCheck : uint8_t { Checksum, Crc16 };

// CRC-16/XMODEM: polynomial 1021h, initial 0, no reflection, no final XOR.
[[nodiscard]] uint16_t crc16Xmodem(std::span<const uint8_t> data);
[[nodiscard]] uint8_t checksum8(std::span<const uint8_t> data);

[[nodiscard]] constexpr size_t checkLength(BlockCheck check) {
    return check == BlockCheck::Crc16 ? 2 : 1;
}
[[nodiscard]] constexpr size_t blockLength(uint16_t dataSize, BlockCheck check) {
    return BlockField::Data + dataSize + checkLength(check);
}
[[nodiscard]] constexpr uint8_t startByteFor(uint16_t dataSize) {
    return dataSize == LongBlockSize ? XmodemByte::Stx : XmodemByte::Soh;
}

// Writes a whole block into `out` (at least blockLength bytes); `data` is
// the full block's data, already padded. Returns the block's length.
size_t buildBlock(std::span<uint8_t> out, uint8_t number, std::span<const uint8_t> data,
                  BlockCheck check);

// How many bytes the receiver waits for, judged by the block's first byte:
// an STX block is long only where long blocks are accepted.
[[nodiscard]] size_t neededLength(uint8_t firstByte, BlockCheck check, bool acceptLong);

enum class BlockVerdict : uint8_t {
    Good,
    BadStart,       // neither SOH nor an accepted STX
    BadCheck,       // sum or CRC does not match the data
    BadComplement,  // the number's complement does not match
};

struct JudgedBlock {
    BlockVerdict verdict = BlockVerdict::BadStart;
    uint8_t number = 0;
    uint16_t dataSize = 0;
};

// Judges the block at the start of `bytes` (which holds at least
// neededLength bytes).
[[nodiscard]] JudgedBlock judgeBlock(std::span<const uint8_t> bytes, BlockCheck check,
                                     bool acceptLong);

}  // namespace transfer
