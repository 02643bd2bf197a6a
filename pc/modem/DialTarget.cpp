/*
 * Turns the text of a dial command into a host, port and protocol, or into nothing.
 * resolveDialString() strips a raw: or telnet: prefix, then asks whether the rest is a phone
 * number. Phone numbers, with or without a port, go to the alias table and end there; other text
 * loses its dialling modifiers and goes to parseHostPort(), which checks characters and port but
 * looks nothing up. The number tests have to come before parseHostPort(), which would accept plain
 * digits as a host name.
 */
#include "pc/modem/DialTarget.h"

#include <algorithm>
#include <charconv>

#include "pc/Ascii.h"

namespace pc::modem {

namespace {

constexpr std::string_view RawPrefix = "raw:";
constexpr std::string_view TelnetPrefix = "telnet:";
// Dialling modifiers that cannot be part of a host name.
constexpr std::string_view Modifiers = ",;@!";
constexpr size_t MaxHostLength = 253;

// The prefix has to be given in lower case, since only the text is lowered.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = asciiLower(c);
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

// Takes the whole text or nothing: "80x" stops early, "-1" is no unsigned number, and "70000"
// parses but is above the range.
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

// Where ":port" starts in "host:port" or "[v6]:port", npos without a port.
size_t portSeparator(std::string_view text) {
    // An opening bracket shields the colons of an IPv6 address: for "[::1]:23" the result is 5,
    // the colon after the closing bracket. Without brackets the first colon counts.
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return std::string_view::npos;
        }
        return close + 1;
    }
    return text.find(':');
}

// Digits with phone punctuation only: no letter that would make it a name.
bool isPhoneNumber(std::string_view text) {
    // phoneNumberOf() skips W as a modifier, but here a letter decides for a host name, so "w3:80"
    // stays host w3 at port 80.
    const bool hasLetter = std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return !hasLetter && !phoneNumberOf(text).empty();
}

const Alias* findAlias(const std::string& number, const std::vector<Alias>& aliases) {
    for (const Alias& alias : aliases) {
        if (alias.number == number) {
            return &alias;
        }
    }
    return nullptr;
}

// The alias's host at the port written after the number.
std::optional<DialTarget> aliasWithPort(const std::string& number, std::string_view portText,
                                        std::optional<LinkProtocol> forced,
                                        const std::vector<Alias>& aliases) {
    const Alias* alias = findAlias(number, aliases);
    const auto port = parsePort(portText);
    if (alias == nullptr || !port) {
        return std::nullopt;
    }
    // A copy, so the port and protocol given in this dial string do not alter the table's entry.
    DialTarget target = alias->target;
    target.port = *port;
    if (forced) {
        target.protocol = *forced;
    }
    return target;
}

}  // namespace

// Splits host and port, then checks both; without a port the default in DialTarget stays. The host
// is checked for its characters and length alone, so a result may still name a host that does not
// exist.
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
        // For "[::1]:23", close is 4 and the host is the 3 characters "::1", without brackets.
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
            // A colon with nothing after it is refused, not read as the default port.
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
    // A port's colon makes this empty, so "555-1234:2323" passes on to the second number test
    // below.
    const std::string number = phoneNumberOf(text);
    if (!number.empty()) {
        // A phone number only ever dials through the table: digits alone must
        // not turn into some numeric host address.
        const Alias* alias = findAlias(number, aliases);
        if (alias == nullptr) {
            return std::nullopt;
        }
        DialTarget target = alias->target;
        if (forced) {
            target.protocol = *forced;
        }
        return target;
    }
    // Dialling modifiers are dropped from the host only: a port is digits
    // alone, so "host:3,8927" is no port rather than port 38927.
    const size_t portColon = portSeparator(text);
    // Without a port, portColon is npos and substr() takes the whole text.
    const std::string_view hostPart = text.substr(0, portColon);
    const std::string_view portPart =
        portColon == std::string_view::npos ? std::string_view{} : text.substr(portColon);
    std::string host;
    for (const char c : hostPart) {
        if (Modifiers.find(c) == std::string_view::npos) {
            host.push_back(c);
        }
    }
    const LinkProtocol protocol = forced.value_or(LinkProtocol::Telnet);
    if (!portPart.empty() && isPhoneNumber(host)) {
        // A number with a port is still a phone number: only the table
        // turns it into a host, never the resolver (2130706433 is 127.0.0.1).
        return aliasWithPort(phoneNumberOf(host), portPart.substr(1), forced, aliases);
    }
    // portPart keeps its colon, so "bbs;.example.org:23" is put together again as
    // "bbs.example.org:23". Spaces left inside the host make parseHostPort() refuse it.
    return parseHostPort(std::string(trim(host)) + std::string(portPart), protocol);
}

}  // namespace pc::modem
