#pragma once
// The settings a Hayes modem keeps between commands: the letter commands'
// switches and the S-registers. &F and Z bring back these defaults.

#include <array>
#include <cstdint>

#include "pc/modem/ResultCode.h"

namespace pc::modem {

// S-register numbers with a meaning here; the others up to LastRegister
// hold what is written to them.
namespace SReg {
inline constexpr uint8_t AutoAnswerRings = 0;  // answer after this many rings, 0 = never
inline constexpr uint8_t RingCount = 1;        // rings of the current incoming call
inline constexpr uint8_t EscapeChar = 2;       // above 127 disables the escape
inline constexpr uint8_t CarriageReturn = 3;   // ends a command line
inline constexpr uint8_t LineFeed = 4;
inline constexpr uint8_t Backspace = 5;
inline constexpr uint8_t WaitForDialTone = 6;     // seconds, kept for compatibility
inline constexpr uint8_t WaitForCarrier = 7;      // seconds a dial or ATA may take
inline constexpr uint8_t CommaPause = 8;          // seconds, kept for compatibility
inline constexpr uint8_t CarrierLossDelay = 10;   // tenths, kept for compatibility
inline constexpr uint8_t EscapeGuardTime = 12;    // fiftieths of a second
inline constexpr uint8_t LastRegister = 12;
}  // namespace SReg

enum class DtrMode : uint8_t {
    Ignore = 0,         // &D0
    CommandMode = 1,    // &D1: DTR drop returns to command mode, call kept
    HangUp = 2,         // &D2
    Reset = 3,          // &D3: hang up and reset as ATZ does
};

struct ModemSettings {
    bool echo = true;               // E1
    ResultStyle result;             // V1 Q0 X4
    bool dcdFollowsCarrier = true;  // &C1
    DtrMode dtrMode = DtrMode::HangUp;
    std::array<uint8_t, SReg::LastRegister + 1> sRegisters{
        0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50,
    };

    [[nodiscard]] uint8_t reg(uint8_t number) const { return sRegisters[number]; }
};

}  // namespace pc::modem
