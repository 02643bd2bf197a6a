#pragma once
// The x86 register file as the software-interrupt services see it. Services
// that DOS or the BIOS offered through registers (INT 10h host service,
// INT 24h critical error) take and return their values here, so a service can
// also be carried to another process as plain bytes.

#include <cstdint>

namespace pc {

// A real-mode address as a program hands a variable or a routine to
// another: stored as the offset word, then the segment word.
struct FarPointer {
    uint16_t offset = 0;
    uint16_t segment = 0;

    uint32_t linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
    bool isNull() const { return offset == 0 && segment == 0; }
    friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0;
    uint16_t ds = 0, es = 0;
    bool carry = false;

    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
    void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
    FarPointer dsDx() const { return FarPointer{dx, ds}; }
};

}  // namespace pc
