#pragma once
// Whoever holds a COM port's line while the UART lends it (Uart::lendLine):
// a child program's relay. The UART calls these on the port's I/O thread,
// always under its own lock, in place of its receiver and transmitter.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pc::serial {

class LineBorrower {
public:
    virtual ~LineBorrower() = default;
    // How many bytes from the line the borrower takes now.
    [[nodiscard]] virtual size_t roomFromLine() const = 0;
    // Bytes from the far end (no more than roomFromLine()).
    virtual void fromLine(std::span<const uint8_t> bytes) = 0;
    // Bytes for the far end; returns how many were put in out.
    virtual size_t toLine(std::span<uint8_t> out) = 0;
    // The far end's lines (cable::DceLine bits): once when lent, then
    // whenever they change.
    virtual void linesFromLine(uint8_t /*dceLines*/) {}
};

}  // namespace pc::serial
