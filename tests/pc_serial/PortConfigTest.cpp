/*
 * Runs configuration text through PlatformConfig::parse and then loadSerialConfig, and checks what
 * comes out. The table-driven test looks at acceptance or at the start of the error message, which
 * carries file name, line and setting. The second test loads a valid text that names two of the
 * ports and compares the settings of each port, so defaults and given values are checked side by
 * side.
 */
#include <gtest/gtest.h>

#include "pc/PlatformConfig.h"
#include "pc/serial/PortConfig.h"

namespace pc::serial {
namespace {

struct ConfigCase {
    const char* name;
    const char* text;
    // The expected start of the message, not necessarily the whole of it, so a row can stop at
    // "must be" and leave the list of choices out.
    const char* error;  // nullptr: valid
};

const ConfigCase ConfigCases[] = {
    {"no sections: defaults", "", nullptr},
    {"device, unpaced, 8250", "[com2]\nattach = /dev/ttyUSB0\npaced = no\nuart = 8250\n", nullptr},
    {"cable peer", "[com3]\nattach = cable:/run/user/1000/peer.sock\n", nullptr},
    {"modem with socket", "[com1]\nattach = modem\nsocket = /tmp/x/m.sock\n", nullptr},
    {"none", "[com1]\nattach = NONE\n", nullptr},
    {"unknown attach", "[com1]\nattach = telnet\n",
     "kavro-pc.ini:2: com1.attach: must be modem, none, a device path such as /dev/ttyS0, or "
     "cable:/path/to/socket"},
    {"relative device", "[com2]\n\nattach = ttyS0\n", "kavro-pc.ini:3: com2.attach: must be"},
    {"cable without path", "[com1]\nattach = cable:\n", "kavro-pc.ini:2: com1.attach: must be"},
    {"bad paced", "[com4]\npaced = sometimes\n", "kavro-pc.ini:2: com4.paced: must be yes or no"},
    {"bad uart", "[com1]\nuart = 16450\n", "kavro-pc.ini:2: com1.uart: must be 16550a or 8250"},
    {"unknown key", "[com1]\nspeed = 9600\n", "kavro-pc.ini:2: com1.speed: unknown setting"},
    {"socket for a device", "[com2]\nattach = /dev/ttyS1\nsocket = /tmp/s\n",
     "kavro-pc.ini:3: com2.socket: only for attach = modem"},
    {"relative socket", "[com1]\nsocket = m.sock\n", "kavro-pc.ini:2: com1.socket: must be an absolute path"},
};

TEST(PortConfig, ValidatesEntriesWithFileLineAndSetting) {
    for (const auto& c : ConfigCases) {
        SCOPED_TRACE(c.name);
        PlatformConfig config;
        // Parsing has to succeed for the faulty rows too. Their text is well formed, and it is
        // loadSerialConfig that judges keys and values, so an error here would come from the wrong
        // stage.
        ASSERT_FALSE(config.parse(c.text, "kavro-pc.ini").has_value());
        SerialConfig serial;
        const auto error = loadSerialConfig(config, serial);
        if (!c.error) {
            EXPECT_FALSE(error.has_value()) << error->text();
        } else {
            // Has to be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(error.has_value());
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // comparison.
            EXPECT_EQ(error->text().rfind(c.error, 0), 0u) << error->text();
        }
    }
}

TEST(PortConfig, DefaultsAndValues) {
    PlatformConfig config;
    ASSERT_FALSE(config
                     .parse("[com2]\nattach = /dev/ttyUSB0\npaced = no\nuart = 8250\n"
                            "[com3]\nattach = cable:/tmp/p.sock\n",
                            "kavro-pc.ini")
                     .has_value());
    SerialConfig serial;
    ASSERT_FALSE(loadSerialConfig(config, serial).has_value());
    struct Expect {
        AttachKind attach;
        uint16_t base;
        int irq;
        bool paced;
        UartKind kind;
        const char* path;
    };
    // One row per port in COM order. The text has no section for COM1 and COM4, so their rows are
    // the defaults: a modem on COM1, nothing attached on COM4.
    const Expect expected[] = {
        {AttachKind::Modem, 0x3F8, 4, true, UartKind::Ns16550A, ""},
        {AttachKind::Device, 0x2F8, 3, false, UartKind::Ns8250, "/dev/ttyUSB0"},
        {AttachKind::Cable, 0x3E8, 4, true, UartKind::Ns16550A, "/tmp/p.sock"},
        {AttachKind::None, 0x2E8, 3, true, UartKind::Ns16550A, ""},
    };
    for (int i = 0; i < ComPortCount; ++i) {
        SCOPED_TRACE("COM" + std::to_string(i + 1));
        const PortConfig& port = serial.ports[static_cast<size_t>(i)];
        EXPECT_EQ(port.number, i + 1);
        EXPECT_EQ(port.attach, expected[i].attach);
        EXPECT_EQ(port.uart.base, expected[i].base);
        EXPECT_EQ(port.uart.irq, expected[i].irq);
        EXPECT_EQ(port.uart.paced, expected[i].paced);
        EXPECT_EQ(port.uart.kind, expected[i].kind);
        EXPECT_EQ(port.path.string(), expected[i].path);
    }
    EXPECT_EQ(attachError(serial.ports[1], "gone").text(), "kavro-pc.ini:2: com2.attach: gone");
}

}  // namespace
}  // namespace pc::serial
