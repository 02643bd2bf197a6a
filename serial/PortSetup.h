#pragma once
// What the serial set-up needs from the settings: the option bytes of the
// communication settings in force and the port and IRQ tables. Option bytes
// are 1-based indexes as stored; out-of-range values are never used as
// indexes (each falls back to its default).

#include <array>
#include <cstdint>

namespace serial {

namespace FlowMode {
inline constexpr uint8_t XonXoff = 0x01;
inline constexpr uint8_t RtsCts = 0x02;
inline constexpr uint8_t Both = 0x03;
}  // namespace FlowMode

struct PortSetup {
    uint8_t comPort = 1;         // 1..4
    uint8_t rateOption = 3;      // 1..9
    uint8_t parityOption = 1;    // 1 none, 2 even, 3 odd, 4 space, 5 mark
    uint8_t dataBitsOption = 1;  // 1 = 8 bits, 2 = 7 bits
    uint8_t stopBitsOption = 1;  // 1 or 2 stop bits
    uint8_t flowControl = FlowMode::Both;
    uint8_t fifoOption = 1;  // 1 on, 2 off
    std::array<uint16_t, 4> portAddresses{0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::array<uint8_t, 4> irqs{4, 3, 4, 3};
};

inline constexpr int RateOptions = 9;
inline constexpr std::array<uint32_t, RateOptions> RatesBitsPerSecond{
    300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// Divisors for the 1.8432 MHz UART clock (115200 / rate).
inline constexpr std::array<uint16_t, RateOptions> RateDivisors{384, 96, 48, 24, 12, 6, 3, 2, 1};
// Line Control Register parity bits for none, even, odd, space, mark.
inline constexpr std::array<uint8_t, 5> ParityBits{0x00, 0x18, 0x08, 0x38, 0x28};

// A 1-based option byte if it lies in 1..choices, else the fallback.
[[nodiscard]] constexpr uint8_t checkedOption(uint8_t value, uint8_t choices, uint8_t fallback) {
    return (value >= 1 && value <= choices) ? value : fallback;
}

// Port 0 means "no port". Anything else must be an 8-aligned UART base
// above the motherboard's own ports (so a damaged table can never point
// the program at the interrupt controller or the DMA registers).
[[nodiscard]] constexpr bool isValidPortAddress(uint16_t address) {
    return address == 0 || (address >= 0x100 && (address & 0x7) == 0);
}

[[nodiscard]] constexpr bool isValidIrq(uint8_t irq) { return irq >= 2 && irq <= 7; }

// The Line Control Register value for the framing options.
[[nodiscard]] constexpr uint8_t lineControlValue(const PortSetup& setup) {
    const uint8_t stop = checkedOption(setup.stopBitsOption, 2, 1);
    const uint8_t parity = checkedOption(setup.parityOption, 5, 1);
    const uint8_t data = checkedOption(setup.dataBitsOption, 2, 1);
    return static_cast<uint8_t>((stop - 1) * 4 + ParityBits[parity - 1U] + (data == 1 ? 0x03 : 0x02));
}

[[nodiscard]] constexpr uint16_t divisorValue(const PortSetup& setup) {
    return RateDivisors[checkedOption(setup.rateOption, RateOptions, 3) - 1U];
}

}  // namespace serial
