#pragma once
// The modem's part of the platform configuration file (read with the
// platform's own parser, so the file means the same to kavro and here):
//
//   [modem]                       settings of every modem
//   listen = 2323                 answer callers on 127.0.0.1:2323 (default off)
//   listen = 0.0.0.0:2323         ... or on the address given
//   listen-protocol = telnet      telnet (default) or raw for answered calls
//   ring-interval-ms = 6000       time from one RING to the next
//
//   [modem.COM2]                  overrides for the modem on COM2 only
//
//   [modem.aliases]               number = host[:port] [telnet|raw]
//   5551234 = bbs.example.org:23
//   555-0100 = 127.0.0.1:6400 raw
//
// Other sections belong to the rest of the platform; the platform parser
// checks them, the settings here are checked below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/modem/DialTarget.h"

namespace pc::modem {

struct ListenSpec {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    LinkProtocol protocol = LinkProtocol::Telnet;
};

struct ModemConfig {
    std::optional<ListenSpec> listen;
    int64_t ringIntervalMs = 6000;
    std::vector<Alias> aliases;
};

struct ConfigResult {
    std::optional<ModemConfig> config;
    std::string error;  // "file:line: setting: message" when config is empty
};

// comPort ("COM1".."COM4") picks the [modem.COMn] section that applies.
[[nodiscard]] ConfigResult parseModemConfig(std::string_view text, std::string_view fileName,
                                            std::string_view comPort);
// A missing file gives the defaults, as it does for the platform.
[[nodiscard]] ConfigResult loadModemConfig(const std::string& path, std::string_view comPort);

}  // namespace pc::modem
