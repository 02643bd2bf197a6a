// A pty pair as the host serial device: the test holds the master, the UART
// is attached to the slave. What a pty can show: data both ways, and the
// termios settings the UART programs (the master reads the slave's termios).
// What it cannot: a pty has no DTR, RTS, CTS, DSR, DCD or RI, so MCR changes
// reach nobody and the UART sees CTS, DSR and DCD on, as through a
// null-modem cable; and Linux keeps a pty at CS8 without PARENB, so word
// length and parity enable are checked through the bits it does keep
// (PARODD, CMSPAR). A real /dev/ttyS* or /dev/ttyUSB* carries all of them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "SerialFixture.h"
#include "pc/serial/TtyLine.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;

struct PtyRig {
    PtyRig() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        slavePath = ::ptsname(master);
        bus.attach(0x20, 2, cpu.pic());
        std::string error;
        auto line = TtyLine::open(slavePath, error);
        EXPECT_TRUE(line) << error;
        hasModemLines = line && line->hasModemLines();
        Uart::Options options;
        options.paced = false;  // a real device paces itself
        port = std::make_unique<ComPort>(options, cpu.pic(), std::move(line));
        port->attachTo(bus);
    }
    ~PtyRig() {
        port.reset();
        ::close(master);
    }

    uint8_t in(uint16_t offset) { return bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) { bus.out8(static_cast<uint16_t>(Com1 + offset), value); }

    std::string readMaster(size_t bytes) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 3s;
        while (got.size() < bytes && std::chrono::steady_clock::now() < end) {
            pollfd pfd{master, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0) {
                char buffer[256];
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) {
                    got.append(buffer, static_cast<size_t>(n));
                }
            }
        }
        return got;
    }

    termios slaveTermios() {
        termios tio{};
        EXPECT_EQ(::tcgetattr(master, &tio), 0);
        return tio;
    }

    Cpu cpu;
    PortBus bus;
    int master = -1;
    std::string slavePath;
    bool hasModemLines = true;
    std::unique_ptr<ComPort> port;
};

TEST(PtyLine, DataBothWays) {
    PtyRig rig;
    rig.out(Register::ModemControl, 0x0B);
    ASSERT_TRUE(eventually([&] { return rig.in(Register::ModemStatus) & ModemStatus::ClearToSend; }));
    const std::string out = "ATZ\r\xff\x00\x11\x13";
    for (char c : std::string(out.data(), 8)) {
        ASSERT_TRUE(eventually([&] { return rig.in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty; }));
        rig.out(Register::Data, static_cast<uint8_t>(c));
    }
    EXPECT_EQ(rig.readMaster(8), std::string(out.data(), 8));

    const std::string in = "CONNECT 2400\r\n\xff";
    ASSERT_EQ(::write(rig.master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
    std::string got;
    ASSERT_TRUE(eventually([&] {
        while (rig.in(Register::LineStatus) & LineStatus::DataReady) {
            got += static_cast<char>(rig.in(Register::Data));
        }
        return got.size() >= in.size();
    }));
    EXPECT_EQ(got, in);
}

TEST(PtyLine, TermiosFollowsTheUart) {
    struct Case {
        uint16_t divisor;
        uint8_t lcr;
        speed_t speed;
        tcflag_t parity;  // PARODD, CMSPAR as set
        bool twoStop;
    };
    const Case cases[] = {
        {48, 0x03, B2400, 0, false},                // 8N1
        {12, 0x1A, B9600, 0, false},                // 7E1
        {1, 0x0B, B115200, PARODD, false},          // 8O1
        {96, 0x2E, B1200, PARODD | CMSPAR, true},   // 7M2
        {384, 0x3F, B300, CMSPAR, true},            // 8S2
    };
    PtyRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE("LCR " + std::to_string(c.lcr));
        rig.out(Register::LineControl, LineControl::DivisorLatchAccess);
        rig.out(Register::Data, static_cast<uint8_t>(c.divisor));
        rig.out(Register::InterruptEnable, static_cast<uint8_t>(c.divisor >> 8));
        rig.out(Register::LineControl, c.lcr);
        EXPECT_TRUE(eventually([&] {
            const termios tio = rig.slaveTermios();
            return cfgetospeed(&tio) == c.speed && cfgetispeed(&tio) == c.speed &&
                   (tio.c_cflag & (PARODD | CMSPAR)) == c.parity &&
                   ((tio.c_cflag & CSTOPB) != 0) == c.twoStop;
        }));
    }
    const termios tio = rig.slaveTermios();
    EXPECT_EQ(tio.c_cflag & HUPCL, 0u) << "DTR must stay up when the program leaves";
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

TEST(PtyLine, ControlLinesOfAPty) {
    PtyRig rig;
    EXPECT_FALSE(rig.hasModemLines);
    // No modem lines: CTS, DSR and DCD read on, RI off; MCR writes are harmless.
    EXPECT_TRUE(eventually([&] { return (rig.in(Register::ModemStatus) & 0xF0) == 0xB0; }));
    for (uint8_t mcr : {0x00, 0x01, 0x03, 0x0B, 0x08}) {
        rig.out(Register::ModemControl, mcr);
        EXPECT_EQ(rig.in(Register::ModemControl), mcr);
    }
    rig.out(Register::LineControl, 0x43);  // break on and off again
    rig.out(Register::LineControl, 0x03);
    // The line still works afterwards.
    ASSERT_EQ(::write(rig.master, "x", 1), 1);
    EXPECT_TRUE(eventually([&] { return rig.in(Register::LineStatus) & LineStatus::DataReady; }));
    EXPECT_EQ(rig.in(Register::Data), 'x');
}

TEST(PtyLine, RefusesWhatIsNotATty) {
    char dir[] = "/tmp/kavro-pty-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/plain";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    std::string error;
    EXPECT_FALSE(TtyLine::open(file, error));
    EXPECT_NE(error.find("not a serial device"), std::string::npos);
    EXPECT_FALSE(TtyLine::open(std::string(dir) + "/missing", error));
    EXPECT_NE(error.find("No such file"), std::string::npos);
    ::unlink(file.c_str());
    ::rmdir(dir);
}

}  // namespace
}  // namespace pc::serial::test
