#include "pc/modem/ModemConfig.h"

#include <arpa/inet.h>

#include <charconv>
#include <fstream>
#include <sstream>

namespace pc::modem {

namespace {

constexpr int64_t MinRingIntervalMs = 10;
constexpr int64_t MaxRingIntervalMs = 60000;

enum class Section : uint8_t { Other, Modem, ThisPort, Aliases };

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::optional<LinkProtocol> parseProtocol(std::string_view text) {
    const std::string word = lower(text);
    if (word == "telnet") {
        return LinkProtocol::Telnet;
    }
    if (word == "raw") {
        return LinkProtocol::Raw;
    }
    return std::nullopt;
}

bool numericAddress(const std::string& address) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, address.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

class Parser {
public:
    Parser(std::string_view fileName, std::string_view comPort)
        : m_fileName(fileName), m_portSection("modem." + lower(comPort)) {}

    bool line(std::string_view text, int number);
    [[nodiscard]] std::string error() const { return m_error; }
    [[nodiscard]] ModemConfig takeConfig() {
        ModemConfig config = std::move(m_base);
        if (m_portListen) {
            config.listen = *m_portListen;
        } else if (m_portProtocol && config.listen) {
            config.listen->protocol = *m_portProtocol;
        }
        if (m_portRing) {
            config.ringIntervalMs = *m_portRing;
        }
        config.aliases = std::move(m_aliases);
        return config;
    }

private:
    bool fail(std::string_view message) {
        std::ostringstream text;
        text << m_fileName << ":" << m_lineNumber << ": " << message;
        m_error = text.str();
        return false;
    }
    bool setting(std::string_view key, std::string_view value);
    bool alias(std::string_view key, std::string_view value);
    bool listen(std::string_view value);

    std::string m_fileName;
    std::string m_portSection;
    int m_lineNumber = 0;
    Section m_section = Section::Other;
    std::string m_error;
    ModemConfig m_base;
    std::optional<std::optional<ListenSpec>> m_portListen;
    std::optional<int64_t> m_portRing;
    std::vector<Alias> m_aliases;
    // listen-protocol may come before or after listen.
    LinkProtocol m_baseProtocol = LinkProtocol::Telnet;
    std::optional<LinkProtocol> m_portProtocol;
};

bool Parser::line(std::string_view raw, int number) {
    m_lineNumber = number;
    const std::string_view text = trim(raw);
    if (text.empty() || text.front() == '#' || text.front() == ';') {
        return true;
    }
    if (text.front() == '[') {
        if (text.back() != ']') {
            return fail("section header without ']'");
        }
        const std::string name = lower(trim(text.substr(1, text.size() - 2)));
        if (name == "modem") {
            m_section = Section::Modem;
        } else if (name == m_portSection) {
            m_section = Section::ThisPort;
        } else if (name == "aliases") {
            m_section = Section::Aliases;
        } else {
            m_section = Section::Other;
        }
        return true;
    }
    if (m_section == Section::Other) {
        return true;
    }
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return fail("expected 'name = value'");
    }
    const std::string_view key = trim(text.substr(0, equals));
    const std::string_view value = trim(text.substr(equals + 1));
    if (key.empty()) {
        return fail("setting without a name");
    }
    return m_section == Section::Aliases ? alias(key, value) : setting(key, value);
}

bool Parser::setting(std::string_view key, std::string_view value) {
    const std::string name = lower(key);
    const bool port = m_section == Section::ThisPort;
    if (name == "listen") {
        return listen(value);
    }
    if (name == "listen-protocol") {
        const auto protocol = parseProtocol(value);
        if (!protocol) {
            return fail("listen-protocol must be telnet or raw, not '" + std::string(value) + "'");
        }
        if (port) {
            m_portProtocol = protocol;
            if (m_portListen && *m_portListen) {
                (*m_portListen)->protocol = *protocol;
            }
        } else {
            m_baseProtocol = *protocol;
            if (m_base.listen) {
                m_base.listen->protocol = *protocol;
            }
        }
        return true;
    }
    if (name == "ring-interval-ms") {
        int64_t ms = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
        if (error != std::errc{} || end != value.data() + value.size() ||
            ms < MinRingIntervalMs || ms > MaxRingIntervalMs) {
            return fail("ring-interval-ms must be a number from 10 to 60000");
        }
        if (port) {
            m_portRing = ms;
        } else {
            m_base.ringIntervalMs = ms;
        }
        return true;
    }
    return fail("unknown setting '" + std::string(key) + "' for the modem");
}

bool Parser::listen(std::string_view value) {
    const bool port = m_section == Section::ThisPort;
    std::optional<ListenSpec> spec;
    if (lower(value) != "off") {
        std::string_view portText = value;
        ListenSpec result;
        const size_t colon = value.rfind(':');
        if (colon != std::string_view::npos) {
            std::string_view address = value.substr(0, colon);
            if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
                address = address.substr(1, address.size() - 2);
            }
            result.address = std::string(address);
            portText = value.substr(colon + 1);
            if (!numericAddress(result.address)) {
                return fail("listen address '" + result.address + "' is not a numeric address");
            }
        }
        unsigned number = 0;
        const auto [end, error] =
            std::from_chars(portText.data(), portText.data() + portText.size(), number);
        if (error != std::errc{} || end != portText.data() + portText.size() || number == 0 ||
            number > 65535) {
            return fail("listen must be off, a port, or address:port");
        }
        result.port = static_cast<uint16_t>(number);
        result.protocol = port ? m_portProtocol.value_or(m_baseProtocol) : m_baseProtocol;
        spec = result;
    }
    if (port) {
        m_portListen = spec;
    } else {
        m_base.listen = spec;
    }
    return true;
}

bool Parser::alias(std::string_view key, std::string_view value) {
    const std::string number = phoneNumberOf(key);
    if (number.empty()) {
        return fail("alias '" + std::string(key) + "' is not a phone number");
    }
    std::string_view hostPort = value;
    LinkProtocol protocol = LinkProtocol::Telnet;
    const size_t space = value.find_first_of(" \t");
    if (space != std::string_view::npos) {
        hostPort = value.substr(0, space);
        const auto named = parseProtocol(trim(value.substr(space)));
        if (!named) {
            return fail("alias protocol must be telnet or raw");
        }
        protocol = *named;
    }
    const auto target = parseHostPort(hostPort, protocol);
    if (!target) {
        return fail("alias target '" + std::string(hostPort) + "' is not host[:port]");
    }
    for (const Alias& existing : m_aliases) {
        if (existing.number == number) {
            return fail("alias " + number + " is given twice");
        }
    }
    m_aliases.push_back({number, *target});
    return true;
}

}  // namespace

ConfigResult parseModemConfig(std::string_view text, std::string_view fileName,
                              std::string_view comPort) {
    Parser parser(fileName, comPort);
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!parser.line(line, ++number)) {
            return {std::nullopt, parser.error()};
        }
    }
    return {parser.takeConfig(), {}};
}

ConfigResult loadModemConfig(const std::string& path, std::string_view comPort) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {std::nullopt, path + ": cannot be read"};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return parseModemConfig(text.str(), path, comPort);
}

}  // namespace pc::modem
