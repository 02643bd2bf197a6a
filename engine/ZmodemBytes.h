#pragma once
// The byte values, frame types and result codes of ZMODEM framing.

#include <cstdint>

namespace engine {

namespace ZByte {
inline constexpr uint8_t Zpad = 0x2A;  // '*', starts every header
inline constexpr uint8_t Zdle = 0x18;  // escape prefix, same value as CAN
inline constexpr uint8_t Can = 0x18;
inline constexpr uint8_t Zbin = 0x41;    // 'A', binary header with CRC-16
inline constexpr uint8_t Zhex = 0x42;    // 'B', hex header
inline constexpr uint8_t Zbin32 = 0x43;  // 'C', binary header with CRC-32
inline constexpr uint8_t Zcrce = 0x68;   // end of frame, no reply, a header follows
inline constexpr uint8_t Zcrcg = 0x69;   // frame continues, no reply
inline constexpr uint8_t Zcrcq = 0x6A;   // frame continues, ZACK expected
inline constexpr uint8_t Zcrcw = 0x6B;   // end of frame, ZACK expected
inline constexpr uint8_t Zrub0 = 0x6C;   // after ZDLE: 7Fh
inline constexpr uint8_t Zrub1 = 0x6D;   // after ZDLE: FFh
inline constexpr uint8_t Xon = 0x11;
inline constexpr uint8_t Xoff = 0x13;
inline constexpr uint8_t Cr = 0x0D;
inline constexpr uint8_t Lf = 0x0A;
inline constexpr uint8_t Backspace = 0x08;
}  // namespace ZByte

enum class FrameType : uint8_t {
    Zrqinit = 0,
    Zrinit = 1,
    Zsinit = 2,
    Zack = 3,
    Zfile = 4,
    Zskip = 5,
    Znak = 6,
    Zabort = 7,
    Zfin = 8,
    Zrpos = 9,
    Zdata = 10,
    Zeof = 11,
    Zferr = 12,
    Zcrc = 13,
    Zchallenge = 14,
    Zcompl = 15,
    Zcan = 16,
    Zfreecnt = 17,
    Zcommand = 18,
};

inline constexpr uint8_t LastFrameType = 18;

// Results of the reading operations: 0..255 is a data byte, the rest are codes.
namespace ZResult {
inline constexpr int16_t GotCrcE = 0x168;
inline constexpr int16_t GotCrcG = 0x169;
inline constexpr int16_t GotCrcQ = 0x16A;
inline constexpr int16_t GotCrcW = 0x16B;
inline constexpr int16_t GotCan = 0x110;  // five cancel characters in a row
inline constexpr int16_t Error = -1;      // bad CRC, bad escape, garbage
inline constexpr int16_t Timeout = -2;
inline constexpr int16_t Rcdo = -3;  // carrier lost
inline constexpr int16_t Zcan = 16;  // header readers: cancelled
}  // namespace ZResult

[[nodiscard]] constexpr bool isDataByte(int16_t result) {
    return result >= 0 && result < 256;
}

}  // namespace engine
