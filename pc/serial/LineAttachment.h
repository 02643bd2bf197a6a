#pragma once
// What a COM port's UART is attached to, as its I/O thread drives it: a
// descriptor to poll, and moves of bytes and control lines between the
// descriptor and the UART. Implementations: CableLine (modem process, test
// peer), TtyLine (host serial device); "none" has no attachment at all.

#include <chrono>
#include <optional>

#include "pc/serial/Uart.h"

namespace pc::serial {

enum class LineEvent : uint8_t { Ok, Closed };

class LineAttachment {
public:
    virtual ~LineAttachment() = default;

    // The descriptor to poll for input and output, or -1 once closed.
    virtual int fd() const = 0;
    // True while bytes wait to be written to the descriptor.
    virtual bool wantsWrite() const = 0;

    // The descriptor is readable: move what the UART has room for.
    [[nodiscard]] virtual LineEvent readInto(Uart& uart) = 0;
    // Take what the UART transmitted and the changed outputs, write what the
    // descriptor takes now.
    [[nodiscard]] virtual LineEvent writeFrom(Uart& uart) = 0;
    // Lines that cannot signal their inputs are polled this often.
    virtual std::optional<std::chrono::milliseconds> pollInterval() const { return std::nullopt; }
    // True when the lines read differ from the last reading.
    virtual bool pollInputs(Uart&) { return false; }
    // Called once before the I/O thread takes the line: waits (bounded)
    // until the far end has reported its lines, so that the program's next
    // look at the modem status already sees them.
    virtual void awaitInputs(Uart&) {}
};

}  // namespace pc::serial
