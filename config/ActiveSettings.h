#pragma once
// ActiveSettings: the copy of the first 128 bytes of the ConfigRecord whose
// communication bytes (CommSettings, at 0x78) are the ones in force on the
// port. The dialer overwrites them per call; the record keeps the saved ones.

#include <array>
#include <cstdint>

#include "config/ConfigRecord.h"
#include "serial/PortSetup.h"

namespace config {

// The eight communication option bytes, in record order.
struct CommSettings {
    uint8_t comPort = 1;
    uint8_t baudRate = 3;
    uint8_t parity = 1;
    uint8_t dataBits = 1;
    uint8_t stopBits = 1;
    uint8_t flowControl = serial::FlowMode::Both;
    uint8_t localEcho = OptionOff;
    uint8_t fifo = OptionOn;

    bool localEchoOn() const { return localEcho != OptionOff; }
    bool operator==(const CommSettings&) const = default;
};
static_assert(sizeof(CommSettings) == 8);

struct ActiveSettings {
    std::array<uint8_t, Field::ComPort.offset> strings{};  // the four modem strings
    CommSettings comm;

    // Record bytes 0x000..0x07F.
    void copyFrom(const ConfigRecord& record);
};
static_assert(sizeof(ActiveSettings) == ActiveSettingsSize);

// The serial set-up from the settings in force and the record's tables.
[[nodiscard]] serial::PortSetup portSetup(const ConfigRecord& record, const ActiveSettings& active);

}  // namespace config
