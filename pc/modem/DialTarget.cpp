#include "pc/modem/DialTarget.h"

#include <algorithm>
#include <charconv>

namespace pc::modem {

namespace {

constexpr std::string_view RawPrefix = "raw:";
constexpr std::string_view TelnetPrefix = "telnet:";
// Dialling modifiers that cannot be part of a host name.
constexpr std::string_view Modifiers = ",;@!";
constexpr size_t MaxHostLength = 253;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

bool hostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
}

bool v6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') ||
           c == ':' || c == '.';
}

std::optional<uint16_t> parsePort(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<DialTarget> parseHostPort(std::string_view text, LinkProtocol protocol) {
    DialTarget target;
    target.protocol = protocol;
    std::string_view host = text;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        const std::string_view after = text.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), v6Char)) {
            return std::nullopt;
        }
    } else {
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (host.empty() || !std::all_of(host.begin(), host.end(), hostChar)) {
            return std::nullopt;
        }
    }
    if (host.size() > MaxHostLength) {
        return std::nullopt;
    }
    if (!port.empty()) {
        const auto value = parsePort(port);
        if (!value) {
            return std::nullopt;
        }
        target.port = *value;
    }
    target.host = std::string(host);
    return target;
}

std::string phoneNumberOf(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            digits.push_back(c);
        } else if (c == 'W' || c == 'w' || c == ' ' || c == '-' || c == '(' || c == ')' ||
                   Modifiers.find(c) != std::string_view::npos) {
            continue;
        } else {
            return {};
        }
    }
    return digits;
}

std::optional<DialTarget> resolveDialString(std::string_view dial, const std::vector<Alias>& aliases) {
    std::string_view text = trim(dial);
    std::optional<LinkProtocol> forced;
    if (startsWithNoCase(text, RawPrefix)) {
        forced = LinkProtocol::Raw;
        text = trim(text.substr(RawPrefix.size()));
    } else if (startsWithNoCase(text, TelnetPrefix)) {
        forced = LinkProtocol::Telnet;
        text = trim(text.substr(TelnetPrefix.size()));
    }
    const std::string number = phoneNumberOf(text);
    if (!number.empty()) {
        // A phone number only ever dials through the table: digits alone must
        // not turn into some numeric host address.
        for (const Alias& alias : aliases) {
            if (alias.number == number) {
                DialTarget target = alias.target;
                if (forced) {
                    target.protocol = *forced;
                }
                return target;
            }
        }
        return std::nullopt;
    }
    std::string host;
    for (const char c : text) {
        if (Modifiers.find(c) == std::string_view::npos) {
            host.push_back(c);
        }
    }
    return parseHostPort(trim(host), forced.value_or(LinkProtocol::Telnet));
}

}  // namespace pc::modem
