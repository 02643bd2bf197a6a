/*
 * Builds one modem's settings from the platform configuration. Both public functions fill a
 * PlatformConfig, from text or from a path, and hand it to fromPlatform(), which reads the common
 * section, the section of the given COM port and the alias table, then merges the first two. Unset
 * fields stay empty until that merge, so the port's value wins, then the common one, then the
 * default. The first error ends the work and comes back as text with no configuration.
 */
#include "pc/modem/ModemConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <initializer_list>

#include "pc/Ascii.h"
#include "pc/PlatformConfig.h"

namespace pc::modem {

namespace {

// The error text in readSection() spells these limits out, so both have to change together.
constexpr int64_t MinRingIntervalMs = 10;
constexpr int64_t MaxRingIntervalMs = 60000;
constexpr std::string_view AliasSection = "modem.aliases";

// Joins pieces into one string (GCC 12 at -O3 misreports "literal" + string).
std::string join(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) {
        out.append(piece);
    }
    return out;
}

std::optional<LinkProtocol> parseProtocol(std::string_view text) {
    const std::string word = asciiLower(text);
    if (word == "telnet") {
        return LinkProtocol::Telnet;
    }
    if (word == "raw") {
        return LinkProtocol::Raw;
    }
    return std::nullopt;
}

// inet_pton takes numeric addresses and looks up no names, so "localhost" is refused. The 16 bytes
// hold an IPv6 address, the larger of the two kinds.
bool numericAddress(const std::string& address) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// What one [modem] or [modem.COMn] section sets; unset fields inherit.
struct ModemSection {
    std::optional<std::optional<ListenSpec>> listen;  // set: on (with its address) or off
    std::optional<LinkProtocol> protocol;
    std::optional<int64_t> ringIntervalMs;
};

// The two levels of optional keep three outcomes apart: nullopt is an error with its message in
// `error`, a set value holding nothing means off, and a ListenSpec inside means listen there. A
// lone port such as "2323" keeps the default address.
std::optional<std::optional<ListenSpec>> parseListen(std::string_view value, std::string& error) {
    if (asciiLower(value) == "off") {
        // The type is written out because a bare std::nullopt here would be the error result.
        return std::optional<ListenSpec>{};
    }
    ListenSpec where;
    std::string_view portText = value;
    // The last colon splits off the port, so "[::1]:2323" and "::1:2323" both give address ::1. An
    // empty address, as in ":2323", fails the numeric check.
    const size_t colon = value.rfind(':');
    if (colon != std::string_view::npos) {
        std::string_view address = value.substr(0, colon);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        where.address = std::string(address);
        portText = value.substr(colon + 1);
        if (!numericAddress(where.address)) {
            error = join({"address '", where.address, "' is not a numeric address"});
            return std::nullopt;
        }
    }
    unsigned number = 0;
    const auto [end, status] =
        std::from_chars(portText.data(), portText.data() + portText.size(), number);
    if (status != std::errc{} || end != portText.data() + portText.size() || number == 0 ||
        number > 65535) {
        error = "must be off, a port, or address:port";
        return std::nullopt;
    }
    where.port = static_cast<uint16_t>(number);
    return std::optional<ListenSpec>{where};
}

// Gives the error text, or nullopt when the whole section was read. Fields set before a bad entry
// stay in `into`, but fromPlatform() then returns without using them.
std::optional<std::string> readSection(const ConfigSection& section, ModemSection& into) {
    for (const ConfigEntry& entry : section.entries) {
        const std::string& value = entry.value;
        if (entry.key == "listen") {
            std::string message;
            auto listen = parseListen(value, message);
            if (!listen) {
                return configError(section, entry, message).text();
            }
            into.listen = *listen;
        } else if (entry.key == "listen-protocol") {
            into.protocol = parseProtocol(value);
            if (!into.protocol) {
                return configError(section, entry, "must be telnet or raw").text();
            }
        } else if (entry.key == "ring-interval-ms") {
            int64_t ms = 0;
            const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), ms);
            if (status != std::errc{} || end != value.data() + value.size() ||
                ms < MinRingIntervalMs || ms > MaxRingIntervalMs) {
                return configError(section, entry, "must be a number from 10 to 60000").text();
            }
            into.ringIntervalMs = ms;
        } else {
            return configError(section, entry, "unknown modem setting").text();
        }
    }
    return std::nullopt;
}

std::optional<std::string> readAliases(const ConfigSection& section, std::vector<Alias>& into) {
    for (const ConfigEntry& entry : section.entries) {
        // Numbers are stored in the same reduced form that dial strings are compared in:
        // "555-0100" becomes "5550100".
        const std::string number = phoneNumberOf(entry.key);
        if (number.empty()) {
            return configError(section, entry, "an alias must be a phone number").text();
        }
        std::string_view hostPort = entry.value;
        LinkProtocol protocol = LinkProtocol::Telnet;
        const size_t space = hostPort.find_first_of(" \t");
        if (space != std::string_view::npos) {
            std::string_view word = hostPort.substr(space);
            hostPort = hostPort.substr(0, space);
            while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) {
                word.remove_prefix(1);
            }
            const auto named = parseProtocol(word);
            if (!named) {
                return configError(section, entry, "the protocol must be telnet or raw").text();
            }
            protocol = *named;
        }
        const auto target = parseHostPort(hostPort, protocol);
        if (!target) {
            return configError(section, entry, join({"'", hostPort, "' is not host[:port]"})).text();
        }
        // Compared after reduction, so "555-0100" and "5550100" clash. A second entry could not be
        // dialled anyway, because the lookup takes the first match.
        for (const Alias& existing : into) {
            if (existing.number == number) {
                return configError(section, entry, join({"number ", number, " is given twice"}))
                    .text();
            }
        }
        into.push_back({number, *target});
    }
    return std::nullopt;
}

ConfigResult fromPlatform(const PlatformConfig& platform, std::string_view comPort) {
    ModemSection base;
    ModemSection port;
    ModemConfig config;
    if (const ConfigSection* section = platform.rawSection("modem")) {
        if (auto error = readSection(*section, base)) {
            return {std::nullopt, *error};
        }
    }
    // The port name is lowered before the lookup, so "COM2" asks for "modem.com2".
    if (const ConfigSection* section = platform.rawSection(join({"modem.", asciiLower(comPort)}))) {
        if (auto error = readSection(*section, port)) {
            return {std::nullopt, *error};
        }
    }
    if (const ConfigSection* section = platform.rawSection(AliasSection)) {
        if (auto error = readAliases(*section, config.aliases)) {
            return {std::nullopt, *error};
        }
    }
    // The outer value_or() asks whether the setting was given, not whether it is on: with listen =
    // 2323 in the common section and listen = off for COM2, COM2 stays off.
    config.listen = port.listen.value_or(base.listen.value_or(std::nullopt));
    if (config.listen) {
        // The protocol is stored in the listener, so without one listen-protocol has no effect.
        config.listen->protocol = port.protocol.value_or(base.protocol.value_or(LinkProtocol::Telnet));
    }
    config.ringIntervalMs = port.ringIntervalMs.value_or(base.ringIntervalMs.value_or(6000));
    return {config, {}};
}

}  // namespace

ConfigResult parseModemConfig(std::string_view text, std::string_view fileName,
                              std::string_view comPort) {
    PlatformConfig platform;
    if (auto error = platform.parse(text, std::string(fileName))) {
        return {std::nullopt, error->text()};
    }
    return fromPlatform(platform, comPort);
}

ConfigResult loadModemConfig(const std::string& path, std::string_view comPort) {
    PlatformConfig platform;
    if (auto error = PlatformConfig::load(path, platform)) {
        return {std::nullopt, error->text()};
    }
    return fromPlatform(platform, comPort);
}

}  // namespace pc::modem
