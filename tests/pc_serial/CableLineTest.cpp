// The cable's output as the port's I/O thread drives it: a pass never ends
// with bytes left in the UART and nothing that brings the thread back.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "pc/Cpu.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/Uart.h"

namespace pc::serial::test {
namespace {

constexpr uint16_t Com1 = 0x3F8;

// The I/O thread sleeps after writeFrom unless the cable waits to write
// (it is polled for output then); so when the socket took everything, the
// UART must have nothing more to give, even when writeFrom stopped taking
// at its own output limit on the way.
TEST(CableLineOutput, ASendThatEmptiesTheOutputComesBackForWhatTheUartStillHolds) {
    Cpu cpu;
    Uart::Options options;
    options.paced = false;
    Uart uart(options, cpu.pic());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
    CableLine line(pair[0]);
    uart.setLineInputs(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
    uart.out8(Com1 + 3, 0x03);
    uart.out8(Com1 + 4, 0x03);
    // Unpaced, THR stays empty until the transmitter's line buffer is full.
    auto fillTransmitter = [&] {
        while (uart.in8(Com1 + 5) & 0x20) {
            uart.out8(Com1, 0x5A);
        }
    };
    // The far end reads nothing: the socket fills and output waits.
    for (int pass = 0; !line.wantsWrite(); ++pass) {
        ASSERT_LT(pass, 1000);
        fillTransmitter();
        ASSERT_EQ(line.writeFrom(uart), LineEvent::Ok);
    }
    fillTransmitter();
    // Then it takes everything at once.
    uint8_t buffer[65536];
    while (::recv(pair[1], buffer, sizeof buffer, 0) > 0) {
    }
    ASSERT_EQ(line.writeFrom(uart), LineEvent::Ok);
    EXPECT_TRUE(line.wantsWrite() || uart.transmitIdle())
        << "bytes left in the UART with nothing to bring the I/O thread back";
    ::close(pair[1]);
}

}  // namespace
}  // namespace pc::serial::test
