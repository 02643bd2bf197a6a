#pragma once
// The engine's side of the terminal's host service: the variables the
// engine registers (in a block of its own conventional memory, where the
// terminal reads and writes them), the parameters it fetches, and the
// reports, each one code and its value or text set in the variables and one
// far call of the terminal's report routine.
//
// Variable block, at offset 0 of the block's segment:
//
//   offset  size  field
//   0       1     status code
//   1       4     report value 32 (little-endian)
//   5       2     report value 16
//   7       256   report text: a length byte, then up to 255 characters
//   263     4     report routine address (offset word, segment word)
//   267     2     port base
//   269     1     IRQ
//   270     1     mode

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "engine/EngineReports.h"
#include "pc/Registers.h"

namespace pc {
class Machine;
}

namespace engine {

namespace StatusField {
inline constexpr uint16_t Code = 0;
inline constexpr uint16_t Value32 = 1;
inline constexpr uint16_t Value16 = 5;
inline constexpr uint16_t Text = 7;
inline constexpr uint16_t TextBytes = 256;
inline constexpr uint16_t ReportRoutine = 263;
inline constexpr uint16_t PortBase = 267;
inline constexpr uint16_t Irq = 269;
inline constexpr uint16_t Mode = 270;
inline constexpr uint16_t BlockBytes = 271;
}  // namespace StatusField

// The host service's requests (INT 10h, AH = 63h, AL = the request).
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

inline constexpr uint8_t HostServiceVector = 0x10;
inline constexpr uint8_t HostServiceFunction = 0x63;

class EngineStatus final : public StatusReports {
public:
    // Takes the variable block from DOS; null when there is no memory.
    [[nodiscard]] static std::unique_ptr<EngineStatus> create(pc::Machine& machine);
    // Gives the block back.
    ~EngineStatus() override;
    EngineStatus(const EngineStatus&) = delete;
    EngineStatus& operator=(const EngineStatus&) = delete;

    // Status code, value 32, value 16 and text, then the report routine,
    // the port base and the IRQ fetched: the terminal learns where the
    // variables are before anything is reported.
    void registerWithHost();
    // The mode byte, fetched now.
    [[nodiscard]] uint8_t fetchMode();

    [[nodiscard]] pc::FarPointer reportRoutine() const;
    [[nodiscard]] uint16_t portBase() const;
    [[nodiscard]] uint8_t irq() const;
    // Where a field lies, as the terminal is told.
    [[nodiscard]] pc::FarPointer address(uint16_t field) const { return {field, m_segment}; }

    void reportValue32(StatusCode code, uint32_t value) override;
    void reportValue16(StatusCode code, uint16_t value) override;
    void reportText(StatusCode code, std::string_view text) override;
    // Code 04h: the terminal writes the upload file name into the text.
    [[nodiscard]] std::string requestUploadName();

private:
    EngineStatus(pc::Machine& machine, uint16_t segment) : m_machine(machine), m_segment(segment) {}
    void request(HostRequest request, uint16_t field);
    void report(StatusCode code);
    [[nodiscard]] std::span<uint8_t> field(uint16_t offset, uint16_t length) const;

    pc::Machine& m_machine;
    uint16_t m_segment;
};

}  // namespace engine
