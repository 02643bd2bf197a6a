#pragma once
// The engine's main block: registers with the terminal's host service, opens
// the port the terminal names, runs the transfer the mode byte asks for,
// closes the port and ends with exit code 0, whatever happened.

#include <cstdint>

namespace pc {
class Machine;
}

namespace engine {

// Mode bytes.
inline constexpr uint8_t ModeSend = 'S';
inline constexpr uint8_t ModeNone = 0x1B;  // Escape: no transfer

inline constexpr uint16_t EngineRingBytes = 4096;

[[nodiscard]] int EngineMain(pc::Machine& machine);

}  // namespace engine
