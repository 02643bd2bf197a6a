// Arbitrary cable bytes from the far end and arbitrary register accesses by
// the program, interleaved: the decoder and the UART must stay in bounds
// and keep their invariants whatever comes.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/Cpu.h"
#include "pc/serial/CableCodec.h"
#include "pc/serial/Uart.h"

namespace {

struct Sink final : pc::cable::FrameSink {
    explicit Sink(pc::serial::Uart& u) : uart(u) {}
    void onData(std::span<const uint8_t> bytes) override {
        if (bytes.size() <= uart.lineReceiveRoom()) {
            uart.lineReceive(bytes);
        }
    }
    void onLines(uint8_t lines) override { uart.setLineInputs(lines); }
    void onSettings(const pc::cable::LineSettings&) override {}
    pc::serial::Uart& uart;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static pc::Cpu cpu;  // one delivery thread for the whole run
    if (size < 1) {
        return 0;
    }
    pc::serial::Uart::Options options;
    options.paced = (data[0] & 1) != 0;
    options.kind = (data[0] & 2) ? pc::serial::UartKind::Ns8250 : pc::serial::UartKind::Ns16550A;
    pc::serial::Uart uart(options, cpu.pic());
    Sink sink(uart);
    pc::cable::FrameDecoder decoder;
    auto now = std::chrono::steady_clock::now();
    size_t at = 1;
    // Each step: an op byte, then its operands.
    while (at + 2 <= size) {
        const uint8_t op = data[at];
        const uint8_t arg = data[at + 1];
        at += 2;
        switch (op & 0x03) {
            case 0:
                uart.out8(static_cast<uint16_t>(options.base + (op >> 2) % 8), arg);
                break;
            case 1:
                (void)uart.in8(static_cast<uint16_t>(options.base + (op >> 2) % 8));
                break;
            case 2: {
                const size_t n = std::min<size_t>(arg, size - at);
                decoder.feed(std::span<const uint8_t>(data + at, n), sink);
                at += n;
                break;
            }
            case 3: {
                now += std::chrono::microseconds(arg * 50);
                (void)uart.service(now);
                uint8_t out[64];
                (void)uart.lineTakeTransmitted(out);
                break;
            }
        }
    }
    return 0;
}
