#pragma once
// What each COM port is, from the platform configuration's [com1]..[com4]:
//
//   [com1]
//   attach = modem          ; the modem emulator (default for COM1)
//   attach = none           ; nothing: CTS, DSR, DCD low (default COM2-COM4)
//   attach = /dev/ttyUSB0   ; a host serial device (any absolute path)
//   attach = cable:/path    ; a cable-protocol peer listening on a Unix socket
//   paced = yes             ; move bytes at the programmed rate (default yes)
//   uart = 16550a           ; or 8250 (no FIFO)
//   socket = /path          ; modem only: the modem's socket, instead of the
//                           ; per-user default
//
// The addresses and IRQs are the PC's: 3F8h/4, 2F8h/3, 3E8h/4, 2E8h/3.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "pc/PlatformConfig.h"
#include "pc/serial/Uart.h"

namespace pc::serial {

inline constexpr int ComPortCount = 4;

enum class AttachKind : uint8_t { None, Modem, Device, Cable };

struct PortConfig {
    int number = 1;  // COM1..COM4
    AttachKind attach = AttachKind::None;
    std::filesystem::path path;  // device or cable socket; modem socket override
    Uart::Options uart;
    // Where the attach setting came from, for errors found when attaching.
    std::optional<ConfigError> attachOrigin;
};

struct SerialConfig {
    std::array<PortConfig, ComPortCount> ports;
};

// The ports as configured (defaults for missing sections and keys). Unknown
// keys and unusable values are errors naming file, line and setting.
[[nodiscard]] std::optional<ConfigError> loadSerialConfig(const PlatformConfig& config,
                                                          SerialConfig& into);

// An error about a port's attach setting (its origin when it was configured).
[[nodiscard]] ConfigError attachError(const PortConfig& port, std::string message);

}  // namespace pc::serial
