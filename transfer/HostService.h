#pragma once
// The service the terminal offers the ZMODEM engine while it runs, on
// interrupt 10h: AH = 63h, AL the request, DS:DX an address in the engine.
//
//   AL  request               effect
//   0   get mode              1 byte: 'S' send, 'E' receive
//   1   get port base         2 bytes: the UART's base address
//   2   get IRQ               1 byte: the port's interrupt request line
//   4   get report routine    4 bytes: StatusCallback's address, offset then segment
//   5   register status code  DS:DX kept as the engine's 8-bit status code
//   6   register value 32     DS:DX kept as its 32-bit value
//   7   register text         DS:DX kept as its text (length byte, characters)
//   8   register value 16     DS:DX kept as its 16-bit value
//
// Any other AL, and any other AH (a video mode set included), does nothing:
// the engine's video calls never touch the terminal's screen. No request
// changes a register.

#include <cstdint>
#include <optional>
#include <span>

#include "pc/Registers.h"

namespace pc {
class Machine;
}

namespace transfer {

enum class ZmodemMode : uint8_t { Send = 'S', Receive = 'E' };

inline constexpr uint8_t HostServiceVector = 0x10;
inline constexpr uint8_t HostServiceFunction = 0x63;

enum class HostRequest : uint8_t {
    GetMode = 0,
    GetPortBase = 1,
    GetIrq = 2,
    GetReportRoutine = 4,
    RegisterStatusCode = 5,
    RegisterValue32 = 6,
    RegisterText = 7,
    RegisterValue16 = 8,
};

// Where the engine keeps what it reports; empty until it registers them.
// Valid only while the engine runs.
struct EngineVariables {
    std::optional<pc::FarPointer> statusCode;
    std::optional<pc::FarPointer> value32;
    std::optional<pc::FarPointer> text;
    std::optional<pc::FarPointer> value16;
};

// What the engine fetches.
struct HostValues {
    ZmodemMode mode = ZmodemMode::Send;
    uint16_t portBase = 0;
    uint8_t irq = 0;
    pc::FarPointer reportRoutine;
};

class HostService {
public:
    explicit HostService(pc::Machine& machine) : m_machine(machine) {}

    // A new run: these values, nothing registered.
    void begin(const HostValues& values);
    // One interrupt 10h request.
    void serve(const pc::Registers& regs);

    const EngineVariables& variables() const { return m_variables; }

private:
    void copyOut(pc::FarPointer to, std::span<const uint8_t> bytes);

    pc::Machine& m_machine;
    HostValues m_values;
    EngineVariables m_variables;
};

}  // namespace transfer
