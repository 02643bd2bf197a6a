#pragma once
// The engine's main block: registers with the terminal's host service, opens
// the port the terminal names, runs the transfer the mode byte asks for,
// closes the port and ends with exit code 0, whatever happened.

#include <cstdint>
#include <functional>
#include <string>

namespace pc {
class Machine;
}

namespace engine {

class EngineReporter;
struct ZmodemLink;

// Mode bytes.
inline constexpr uint8_t ModeSend = 'S';
inline constexpr uint8_t ModeNone = 0x1B;  // Escape: no transfer

inline constexpr uint16_t EngineRingBytes = 4096;

// The sender and the receiver, each true on success.
struct EngineTransfers {
    std::function<bool(ZmodemLink&, EngineReporter&, const std::string& fileName)> send;
    std::function<bool(ZmodemLink&, EngineReporter&)> receive;
};

[[nodiscard]] int EngineMain(pc::Machine& machine, const EngineTransfers& transfers);

}  // namespace engine
