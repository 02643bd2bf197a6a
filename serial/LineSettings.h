#pragma once
// The line as the UART is programmed, read back from its registers: what
// the status area shows. Decoded here, beside the register map, so that
// nothing outside the serial side reads UART bits.

#include <cstdint>

#include "serial/DriverRegisters.h"

namespace serial {

struct LineSettings {
    uint32_t bitsPerSecond = 0;
    char parity = 'N';     // N none, O odd, E even, M mark, S space
    uint8_t dataBits = 8;  // 5..8
    uint8_t stopBits = 1;  // 1 or 2
};

inline constexpr uint32_t UartClockRate = 115200;  // bit/s at divisor 1

// Divisor 0 counts as 1. Without the parity-enable bit the letter is N
// whatever the other two parity bits hold.
[[nodiscard]] constexpr LineSettings decodeLineSettings(uint16_t divisor, uint8_t lineControl) {
    constexpr char ParityLetters[] = "NONENMNS";  // indexed by LCR bits 5-3
    constexpr int ParityShift = 3;
    constexpr int StopBitShift = 2;
    LineSettings settings;
    settings.bitsPerSecond = divisor <= 1 ? UartClockRate : UartClockRate / divisor;
    settings.parity = ParityLetters[(lineControl & LineControl::ParityMask) >> ParityShift];
    settings.dataBits = static_cast<uint8_t>(5 + (lineControl & LineControl::WordLengthMask));
    settings.stopBits =
        static_cast<uint8_t>(1 + ((lineControl & LineControl::TwoStopBits) >> StopBitShift));
    return settings;
}

}  // namespace serial
