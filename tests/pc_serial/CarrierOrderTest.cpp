// A BBS on loopback telnet hangs up right after its last screen: through
// the real kavro-modem and a COM port, a program polling the UART sees every
// byte of that screen before the carrier drops, then the modem's
// "NO CARRIER", on a paced 2400 bit/s line as on an unpaced one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/ComPort.h"
#include "tests/pc_modem/ModemHarness.h"
#include "tests/support/Eventually.h"

namespace pc::serial::test {
namespace {

using namespace std::chrono_literals;
using kavro::test::eventually;

constexpr uint16_t Com1 = 0x3F8;
// Register offsets and bits as a DOS program's driver writes them.
constexpr uint16_t Data = 0, InterruptEnable = 1, FifoControl = 2, LineControl = 3,
                   ModemControl = 4, LineStatus = 5, ModemStatus = 6;
constexpr uint8_t DataReady = 0x01, HoldingEmpty = 0x20;
constexpr uint8_t ClearToSend = 0x10, CarrierDetect = 0x80, DeltaCarrierDetect = 0x08;

// The BBS's last screen: some hundreds of bytes, each line numbered.
std::string lastScreen() {
    std::string text;
    for (int line = 1; line <= 12; ++line) {
        text += "Line " + std::to_string(line) + " of the goodbye screen. Thanks for calling!\r\n";
    }
    return text;
}

// A program driving COM1 by its registers: 2400 bit/s, 8N1, FIFO at 14,
// DTR, RTS and OUT2 up and the receive interrupt enabled, as a terminal's
// driver sets it; it reads the modem status, then every byte ready.
struct PolledPort {
    explicit PolledPort(bool paced, const std::string& socket) {
        bus.attach(0x20, 2, cpu.pic());
        std::string error;
        auto line = CableLine::connect(socket, error);
        EXPECT_TRUE(line) << error;
        Uart::Options options;
        options.paced = paced;
        port = std::make_unique<ComPort>(options, cpu.pic(), std::move(line));
        port->attachTo(bus);
        out(LineControl, 0x80);
        out(Data, 48);
        out(InterruptEnable, 0);
        out(LineControl, 0x03);
        out(FifoControl, 0xC7);
        out(InterruptEnable, 0x01);
        out(ModemControl, 0x0B);
        bus.out8(0x21, static_cast<uint8_t>(bus.in8(0x21) & ~0x10));
    }
    ~PolledPort() { bus.detach(port->uart()); }

    uint8_t in(uint16_t offset) { return bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) { bus.out8(static_cast<uint16_t>(Com1 + offset), value); }

    bool send(const std::string& text) {
        for (const char c : text) {
            if (!eventually([&] { return (in(LineStatus) & HoldingEmpty) != 0; })) {
                return false;
            }
            out(Data, static_cast<uint8_t>(c));
        }
        return true;
    }

    // One pass of the program's loop.
    void poll() {
        const uint8_t msr = in(ModemStatus);
        while (in(LineStatus) & DataReady) {
            received += static_cast<char>(in(Data));
        }
        const bool carrier = (msr & CarrierDetect) != 0;
        if (carrier) {
            carrierSeen = true;
        } else if (carrierSeen && !receivedAtDrop) {
            receivedAtDrop = received.size();
            deltaAtDrop = (msr & DeltaCarrierDetect) != 0;
        }
    }

    Cpu cpu;
    PortBus bus;
    std::unique_ptr<ComPort> port;
    std::string received;
    bool carrierSeen = false;
    std::optional<size_t> receivedAtDrop;  // bytes read when DCD was first seen low
    bool deltaAtDrop = false;
};

struct LineCase {
    const char* name;
    bool paced;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class CarrierLoss : public ::testing::TestWithParam<LineCase> {};

TEST_P(CarrierLoss, ComesAfterTheBytesTheFarEndSentBeforeHangingUp) {
    modem_test::ModemSetup modem;
    modem_test::TcpListener server;
    PolledPort program(GetParam().paced, modem.socketPath);
    ASSERT_TRUE(eventually([&] { return (program.in(ModemStatus) & ClearToSend) != 0; }));
    ASSERT_TRUE(program.send("ATE0" + modem_test::dialString(server.port()).substr(2)));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    auto bbs = std::make_unique<modem_test::TelnetPeer>(fd);
    // The call is up and its options settled, so the screen goes as data.
    ASSERT_TRUE(modem_test::pumpUntil({bbs.get()}, [&] {
        program.poll();
        return program.carrierSeen && program.received.find("CONNECT 2400") != std::string::npos &&
               bbs->terminalType == "ANSI";
    })) << program.received;
    const std::string screen = lastScreen();
    ASSERT_GT(screen.size(), 500u);
    bbs->send(screen);
    bbs.reset();  // the BBS hangs up

    // At 2400 bit/s the screen takes about three seconds.
    ASSERT_TRUE(eventually(
        [&] {
            program.poll();
            return program.receivedAtDrop &&
                   program.received.find("NO CARRIER", program.received.find(screen)) != std::string::npos;
        },
        15000ms))
        << program.received;
    const size_t at = program.received.find(screen);
    ASSERT_NE(at, std::string::npos) << program.received;
    EXPECT_GE(*program.receivedAtDrop, at + screen.size())
        << "carrier dropped after " << *program.receivedAtDrop - std::min(at, *program.receivedAtDrop)
        << " of " << screen.size() << " bytes";
    EXPECT_TRUE(program.deltaAtDrop);
    EXPECT_NE(program.received.find("NO CARRIER", at + screen.size()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Lines, CarrierLoss,
                         ::testing::Values(LineCase{"Paced2400", true}, LineCase{"Unpaced", false}),
                         [](const auto& line) { return std::string(line.param.name); });

}  // namespace
}  // namespace pc::serial::test
