#pragma once
// What a dial string means: a number from the alias table, or a host name or
// address with an optional port, over telnet or raw TCP.
//
//   ATDT bbs.example.org          telnet to port 23
//   ATDT bbs.example.org:2323     telnet to port 2323
//   ATDT raw:10.0.0.5:5000        raw TCP, no telnet
//   ATDT 555-1234                 the alias table's entry for 5551234

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::modem {

enum class LinkProtocol : uint8_t { Telnet, Raw };

inline constexpr uint16_t TelnetPort = 23;

struct DialTarget {
    std::string host;
    uint16_t port = TelnetPort;
    LinkProtocol protocol = LinkProtocol::Telnet;

    bool operator==(const DialTarget&) const = default;
};

struct Alias {
    std::string number;  // digits, * and # only
    DialTarget target;
};

// "host", "host:port", "[v6addr]:port". The host may hold letters, digits,
// '-', '.', '_' (and ':' inside brackets); the port 1..65535.
[[nodiscard]] std::optional<DialTarget> parseHostPort(std::string_view text,
                                                      LinkProtocol protocol);

// The digits, '*' and '#' of a phone-number-like text (digits, dialling
// modifiers and punctuation), "" when the text is not one.
[[nodiscard]] std::string phoneNumberOf(std::string_view text);

// The target a dial string names, nullopt when it names none (a number that
// is not in the table, a malformed host).
[[nodiscard]] std::optional<DialTarget> resolveDialString(std::string_view dial,
                                                          const std::vector<Alias>& aliases);

}  // namespace pc::modem
