/*
 * Turns the sections com1 to com4 into four PortConfig values. loadSerialConfig resets each port
 * to its defaults and passes the section's entries one by one to applyEntry, which leaves attach
 * to applyAttach. The first error ends the load, with the ports handled so far already written to
 * the result. A socket setting is held back until its whole section is read, because whether it is
 * allowed depends on attach. attachError serves later failures, reporting them at the place where
 * attach was configured.
 */
#include "pc/serial/PortConfig.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pc::serial {

namespace {

struct PortLayout {
    uint16_t base;
    int irq;
};

// Indexed by port number minus one. COM1 and COM3 share IRQ 4, COM2 and COM4 share IRQ 3.
constexpr PortLayout Layouts[ComPortCount] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

constexpr std::string_view CablePrefix = "cable:";

std::string lower(std::string_view text) { return lowerConfigText(text); }
std::optional<bool> parseBool(std::string_view text) { return parseConfigYesNo(text); }

// Keywords are compared in the folded copy, but paths are cut from the original value because case
// matters in them. "cable:/run/m.sock" gives the path "/run/m.sock"; "cable:" alone fails the size
// test, which also keeps the index after the prefix in range.
std::optional<ConfigError> applyAttach(const ConfigSection& section, const ConfigEntry& entry,
                                       PortConfig& port) {
    const std::string value = entry.value;
    const std::string folded = lower(value);
    if (folded == "modem") {
        port.attach = AttachKind::Modem;
    } else if (folded == "none") {
        port.attach = AttachKind::None;
    } else if (value.starts_with(CablePrefix) && value.size() > CablePrefix.size() &&
               value[CablePrefix.size()] == '/') {
        port.attach = AttachKind::Cable;
        port.path = value.substr(CablePrefix.size());
    } else if (!value.empty() && value.front() == '/') {
        port.attach = AttachKind::Device;
        port.path = value;
    } else {
        return configError(section, entry,
                           "must be modem, none, a device path such as /dev/ttyS0, or "
                           "cable:/path/to/socket");
    }
    // An error with an empty message serves as a record of the section and entry; attachError
    // copies it and fills in the message.
    port.attachOrigin = configError(section, entry, "");
    return std::nullopt;
}

// Stores a socket path in the separate socket argument and not in port.path, which applyAttach
// writes for devices and cables. This way the two settings may come in either order.
std::optional<ConfigError> applyEntry(const ConfigSection& section, const ConfigEntry& entry,
                                      PortConfig& port, std::optional<std::filesystem::path>& socket) {
    const std::string key = lower(entry.key);
    if (key == "attach") {
        return applyAttach(section, entry, port);
    }
    if (key == "paced") {
        const auto value = parseBool(entry.value);
        if (!value) {
            return configError(section, entry, "must be yes or no");
        }
        port.uart.paced = *value;
        return std::nullopt;
    }
    if (key == "uart") {
        const std::string value = lower(entry.value);
        if (value == "16550a" || value == "16550") {
            port.uart.kind = UartKind::Ns16550A;
        } else if (value == "8250") {
            port.uart.kind = UartKind::Ns8250;
        } else {
            return configError(section, entry, "must be 16550a or 8250");
        }
        return std::nullopt;
    }
    if (key == "socket") {
        if (entry.value.empty() || entry.value.front() != '/') {
            return configError(section, entry, "must be an absolute path");
        }
        socket = entry.value;
        return std::nullopt;
    }
    return configError(section, entry, "unknown setting (attach, paced, uart, socket)");
}

}  // namespace

std::optional<ConfigError> loadSerialConfig(const PlatformConfig& config, SerialConfig& into) {
    for (int i = 0; i < ComPortCount; ++i) {
        PortConfig& port = into.ports[static_cast<size_t>(i)];
        // Clears whatever the caller's object held, so settings from an earlier load cannot
        // survive.
        port = PortConfig{};
        port.number = i + 1;
        port.attach = i == 0 ? AttachKind::Modem : AttachKind::None;
        port.uart.base = Layouts[i].base;
        port.uart.irq = Layouts[i].irq;
        const std::string name = "com" + std::to_string(i + 1);
        const ConfigSection* section = config.rawSection(name);
        if (!section) {
            continue;
        }
        std::optional<std::filesystem::path> socket;
        // Set whenever socket is set, so it can be dereferenced in the error below. With repeated
        // socket entries both follow the last one.
        const ConfigEntry* socketEntry = nullptr;
        for (const ConfigEntry& entry : section->entries) {
            if (auto error = applyEntry(*section, entry, port, socket)) {
                return error;
            }
            if (lower(entry.key) == "socket") {
                socketEntry = &entry;
            }
        }
        if (socket) {
            if (port.attach != AttachKind::Modem) {
                return configError(*section, *socketEntry, "only for attach = modem");
            }
            port.path = *socket;
        }
    }
    return std::nullopt;
}

// A port whose attach was never configured has no origin, such as COM1 on its default modem; the
// error then names the setting alone, for example "com1.attach".
ConfigError attachError(const PortConfig& port, std::string message) {
    if (port.attachOrigin) {
        ConfigError error = *port.attachOrigin;
        error.message = std::move(message);
        return error;
    }
    return ConfigError{{}, "com" + std::to_string(port.number) + ".attach", std::move(message)};
}

}  // namespace pc::serial
