/*
 * Builds outgoing blocks, tells how many bytes an incoming one needs, and judges it once it has
 * arrived. Building and judging call the same two check functions, so both sides agree on the
 * check bytes. No state is kept between calls; the only shared data is a CRC table filled at
 * compile time.
 */
#include "transfer/XmodemBlock.h"

#include <algorithm>
#include <array>

namespace transfer {

namespace {

// Each entry is the CRC of one byte alone, found by shifting it out bit by bit. Entry 1 starts as
// 0100h, reaches 8000h after seven shifts, and the eighth drops the top bit and leaves 1021h.
constexpr std::array<uint16_t, 256> makeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        auto crc = static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<uint16_t>(crc << 1);
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CrcTable = makeCrcTable();

}  // namespace

uint16_t crc16Xmodem(std::span<const uint8_t> data) {
    uint16_t crc = 0;
    for (const uint8_t byte : data) {
        // The CRC's high byte XORed with the data byte picks the entry; the low byte moves up, and
        // the cast drops what overflows 16 bits.
        crc = static_cast<uint16_t>((crc << 8) ^ CrcTable[static_cast<uint8_t>((crc >> 8) ^ byte)]);
    }
    return crc;
}

uint8_t checksum8(std::span<const uint8_t> data) {
    uint8_t sum = 0;
    for (const uint8_t byte : data) {
        sum = static_cast<uint8_t>(sum + byte);
    }
    return sum;
}

size_t buildBlock(std::span<uint8_t> out, uint8_t number, std::span<const uint8_t> data,
                  BlockCheck check) {
    const auto size = static_cast<uint16_t>(data.size());
    out[BlockField::Start] = startByteFor(size);
    out[BlockField::Number] = number;
    out[BlockField::Complement] = static_cast<uint8_t>(255 - number);
    // The data may already be in place (built in the transmit queue).
    if (data.data() != out.data() + BlockField::Data) {
        std::copy(data.begin(), data.end(), out.begin() + BlockField::Data);
    }
    const size_t at = BlockField::Data + size;
    if (check == BlockCheck::Crc16) {
        const uint16_t crc = crc16Xmodem(data);
        out[at] = static_cast<uint8_t>(crc >> 8);
        out[at + 1] = static_cast<uint8_t>(crc & 0xFF);
    } else {
        out[at] = checksum8(data);
    }
    return blockLength(size, check);
}

// Any first byte but an accepted STX gets the short length, so noise is judged, and refused, after
// 132 or 133 bytes.
size_t neededLength(uint8_t firstByte, BlockCheck check, bool acceptLong) {
    const bool isLong = acceptLong && firstByte == XmodemByte::Stx;
    return blockLength(isLong ? LongBlockSize : ShortBlockSize, check);
}

JudgedBlock judgeBlock(std::span<const uint8_t> bytes, BlockCheck check, bool acceptLong) {
    JudgedBlock judged;
    const uint8_t start = bytes[BlockField::Start];
    if (start == XmodemByte::Soh) {
        judged.dataSize = ShortBlockSize;
    } else if (start == XmodemByte::Stx && acceptLong) {
        judged.dataSize = LongBlockSize;
    } else {
        judged.verdict = BlockVerdict::BadStart;
        return judged;
    }
    judged.number = bytes[BlockField::Number];
    const auto data = bytes.subspan(BlockField::Data, judged.dataSize);
    const size_t at = BlockField::Data + judged.dataSize;
    bool checkGood = false;
    if (check == BlockCheck::Crc16) {
        const auto sent = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
        checkGood = crc16Xmodem(data) == sent;
    } else {
        checkGood = checksum8(data) == bytes[at];
    }
    // The check covers the data only, so a damaged block number is caught by the complement alone:
    // 5 must arrive with 250.
    if (!checkGood) {
        judged.verdict = BlockVerdict::BadCheck;
    } else if (static_cast<uint8_t>(255 - judged.number) != bytes[BlockField::Complement]) {
        judged.verdict = BlockVerdict::BadComplement;
    } else {
        judged.verdict = BlockVerdict::Good;
    }
    return judged;
}

}  // namespace transfer
