// Dial strings to targets, and the modem's sections of the configuration.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pc/modem/DialTarget.h"
#include "pc/modem/ModemConfig.h"

namespace pc::modem {
namespace {

// The two targets differ in host, port and protocol, so a wrong match or a lost override shows up
// in the comparison. Numbers are held as bare digits, the form "555-1234" and "(555) 0100" have to
// be reduced to before they can match.
const std::vector<Alias> Aliases = {
    {"5551234", {"bbs.example.org", 23, LinkProtocol::Telnet}},
    {"5550100", {"127.0.0.1", 6400, LinkProtocol::Raw}},
};

struct DialCase {
    // Becomes part of the gtest test name, so it must be unique in the suite and made of letters
    // and digits.
    const char* name;
    std::string dial;
    // nullopt means the string must be refused, with no target at all.
    std::optional<DialTarget> target;
};

class DialTargetTest : public ::testing::TestWithParam<DialCase> {};

// Compares whole optionals: an unexpected target fails a refusal case, and an expected one must
// agree in host, port and protocol.
TEST_P(DialTargetTest, Resolves) {
    EXPECT_EQ(resolveDialString(GetParam().dial, Aliases), GetParam().target);
}

using P = LinkProtocol;

INSTANTIATE_TEST_SUITE_P(
    Dials, DialTargetTest,
    ::testing::Values(
        DialCase{"HostDefaultsToTelnet23", "bbs.example.org",
                 DialTarget{"bbs.example.org", 23, P::Telnet}},
        DialCase{"HostAndPort", "bbs.example.org:2323",
                 DialTarget{"bbs.example.org", 2323, P::Telnet}},
        DialCase{"WwwKeepsItsW", "www.w.org", DialTarget{"www.w.org", 23, P::Telnet}},
        DialCase{"Ipv4", "127.0.0.1:6000", DialTarget{"127.0.0.1", 6000, P::Telnet}},
        DialCase{"Ipv6", "[::1]:6000", DialTarget{"::1", 6000, P::Telnet}},
        DialCase{"RawPrefix", "raw:127.0.0.1:7", DialTarget{"127.0.0.1", 7, P::Raw}},
        DialCase{"RawPrefixUpperCase", "RAW:host", DialTarget{"host", 23, P::Raw}},
        DialCase{"ModifiersDropped", "host.example,;!@", DialTarget{"host.example", 23, P::Telnet}},
        DialCase{"AliasWithPunctuation", "555-1234", DialTarget{"bbs.example.org", 23, P::Telnet}},
        DialCase{"AliasWithModifiers", "W,555 1234;", DialTarget{"bbs.example.org", 23, P::Telnet}},
        DialCase{"AliasRaw", "(555) 0100", DialTarget{"127.0.0.1", 6400, P::Raw}},
        DialCase{"AliasForcedRaw", "raw:5551234", DialTarget{"bbs.example.org", 23, P::Raw}},
        DialCase{"UnknownNumberDialsNothing", "5559999", std::nullopt},
        DialCase{"PortZero", "host:0", std::nullopt},
        DialCase{"PortTooBig", "host:65536", std::nullopt},
        DialCase{"PortNotNumber", "host:abc", std::nullopt},
        DialCase{"EmptyPort", "host:", std::nullopt},
        DialCase{"BadHostChars", "ho st/../x", std::nullopt},
        DialCase{"ShellCharacters", "host;rm -rf $HOME", std::nullopt},
        DialCase{"UnclosedBracket", "[::1", std::nullopt},
        DialCase{"OnlyModifiers", ",,,", std::nullopt},
        DialCase{"TooLong", std::string(300, 'a'), std::nullopt},
        // Digits before a port are a phone number, never a numeric address.
        DialCase{"DecimalAddressWithPortIsANumber", "2130706433:23", std::nullopt},
        DialCase{"PunctuatedNumberWithPort", "555-9999:23", std::nullopt},
        DialCase{"AliasWithPortTakesThePort", "555-1234:2323",
                 DialTarget{"bbs.example.org", 2323, P::Telnet}},
        DialCase{"ForcedRawAliasWithPort", "raw:5551234:2323",
                 DialTarget{"bbs.example.org", 2323, P::Raw}},
        // A port is digits alone: modifiers inside it do not vanish.
        DialCase{"CommaInsidePort", "127.0.0.1:3,8927", std::nullopt},
        DialCase{"ModifierAfterPort", "host:23;", std::nullopt},
        DialCase{"ModifierInV6Port", "[::1]:60,00", std::nullopt},
        DialCase{"SignedPort", "host:+23", std::nullopt},
        DialCase{"ModifiersBeforePortDropped", "host,:2323", DialTarget{"host", 2323, P::Telnet}}),
    [](const auto& param) { return std::string(param.param.name); });

struct ConfigCase {
    const char* name;
    std::string text;
    // Only the start of the expected message, so a case can stop at the line number or go on to
    // the setting and reason.
    std::string error;  // "" for a valid file
};

class ConfigErrorTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigErrorTest, ReportsFileAndLine) {
    // The text is passed in directly, so "kavro.cfg" serves as the label in messages and no such
    // file is needed. "COM1" selects the port, which is why an error under [modem.com1] counts
    // here and an odd setting under [modem.com3] does not.
    const auto result = parseModemConfig(GetParam().text, "kavro.cfg", "COM1");
    if (GetParam().error.empty()) {
        EXPECT_TRUE(result.config.has_value()) << result.error;
    } else {
        EXPECT_FALSE(result.config.has_value());
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(result.error.rfind(GetParam().error, 0), 0u) << result.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigErrorTest,
    ::testing::Values(
        ConfigCase{"Empty", "", ""},
        ConfigCase{"OtherSectionsLeftToThePlatform", "[sound]\nenabled = no\n[com2]\nattach = none\n", ""},
        ConfigCase{"OtherModemSectionsIgnored", "[modem.com3]\nwhatever = 1\n", ""},
        ConfigCase{"BadPlatformSettingStopsToo", "[window]\nscale = whatever\n", "kavro.cfg:2: window.scale"},
        ConfigCase{"UnknownSetting", "[modem]\n\nlisten = 2323\nspeed = 9\n",
                   "kavro.cfg:4: modem.speed: unknown modem setting"},
        ConfigCase{"NoEquals", "[modem]\nlisten\n", "kavro.cfg:2:"},
        ConfigCase{"BadListenPort", "[modem]\nlisten = 70000\n", "kavro.cfg:2: modem.listen: must"},
        ConfigCase{"HostNameNotAllowedToListen", "[modem]\nlisten = example.org:23\n",
                   "kavro.cfg:2: modem.listen: address"},
        ConfigCase{"BadProtocol", "[modem]\nlisten-protocol = ssh\n",
                   "kavro.cfg:2: modem.listen-protocol"},
        ConfigCase{"BadRing", "[modem]\nring-interval-ms = 1\n", "kavro.cfg:2: modem.ring-interval-ms"},
        ConfigCase{"BadPortSection", "[modem.com1]\nlisten = x\n", "kavro.cfg:2: modem.com1.listen"},
        ConfigCase{"BadAliasNumber", "[modem.aliases]\nbbs = host\n", "kavro.cfg:2: modem.aliases.bbs"},
        ConfigCase{"BadAliasTarget", "[modem.aliases]\n123 = host:x\n", "kavro.cfg:2: modem.aliases.123"},
        ConfigCase{"BadAliasProtocol", "[modem.aliases]\n123 = host ftp\n",
                   "kavro.cfg:2: modem.aliases.123: the protocol"},
        ConfigCase{"DuplicateAlias", "[modem.aliases]\n1-2 = a\n12 = b\n", "kavro.cfg:3: modem.aliases.12"},
        ConfigCase{"BrokenHeader", "[modem\n", "kavro.cfg:1:"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemConfigTest, ReadsSettingsWithPortOverrides) {
    const std::string text =
        "# platform file\n"
        "[modem]\n"
        "listen = 2323\n"
        "listen-protocol = raw\n"
        "ring-interval-ms = 200\n"
        "[modem.com2]\n"
        "listen = 0.0.0.0:2424\n"
        "[modem.aliases]\n"
        "555-1234 = bbs.example.org:2323\n"
        "5550100 = 127.0.0.1 raw\n";
    // The same text is parsed once for each port. COM1 has no section of its own here, so it shows
    // the plain [modem] values.
    const auto com1 = parseModemConfig(text, "f", "COM1");
    ASSERT_TRUE(com1.config) << com1.error;
    // An ASSERT, since the lines below dereference listen and would be undefined on an empty
    // optional.
    ASSERT_TRUE(com1.config->listen);
    // A bare port in the file listens on loopback only; reaching other interfaces takes an
    // explicit address, as in the COM2 section.
    EXPECT_EQ(com1.config->listen->address, "127.0.0.1");
    EXPECT_EQ(com1.config->listen->port, 2323);
    EXPECT_EQ(com1.config->listen->protocol, LinkProtocol::Raw);
    EXPECT_EQ(com1.config->ringIntervalMs, 200);
    // Stops the test before the indexing below can run past the end.
    ASSERT_EQ(com1.config->aliases.size(), 2u);
    EXPECT_EQ(com1.config->aliases[0].number, "5551234");
    // Aliases keep the file's order and lose their punctuation. listen-protocol = raw covers
    // incoming calls only, so an alias without a protocol is still Telnet.
    EXPECT_EQ(com1.config->aliases[0].target, (DialTarget{"bbs.example.org", 2323, P::Telnet}));
    EXPECT_EQ(com1.config->aliases[1].target, (DialTarget{"127.0.0.1", 23, P::Raw}));

    // [modem.com2] sets listen alone: address and port change, while the protocol is still the raw
    // inherited from [modem].
    const auto com2 = parseModemConfig(text, "f", "COM2");
    ASSERT_TRUE(com2.config && com2.config->listen);
    EXPECT_EQ(com2.config->listen->address, "0.0.0.0");
    EXPECT_EQ(com2.config->listen->port, 2424);
    EXPECT_EQ(com2.config->listen->protocol, LinkProtocol::Raw);
}

TEST(ModemConfigTest, AnsweringIsOffByDefault) {
    const auto result = parseModemConfig("[modem]\n", "f", "COM1");
    ASSERT_TRUE(result.config);
    EXPECT_FALSE(result.config->listen);
    // "off" in the port's section must beat the general listen = 2323. The section name is upper
    // case here and lower case in other tests, and both must be found.
    const auto off = parseModemConfig("[modem]\nlisten = 2323\n[modem.COM1]\nlisten = off\n", "f",
                                      "COM1");
    ASSERT_TRUE(off.config);
    EXPECT_FALSE(off.config->listen);
}

// A missing file is not an error: the result holds a config with no listener and no aliases.
TEST(ModemConfigTest, MissingFileGivesDefaults) {
    const auto result = loadModemConfig("/nonexistent/kavro-pc.ini", "COM1");
    ASSERT_TRUE(result.config) << result.error;
    EXPECT_FALSE(result.config->listen);
    EXPECT_TRUE(result.config->aliases.empty());
}

}  // namespace
}  // namespace pc::modem
