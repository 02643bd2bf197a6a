#pragma once
// What the frame layer needs of the line: bytes with time limits, a byte out,
// and the few controls the cancel sequence and attention string use. The
// engine's serial layer implements it on the UART; tests use ScriptedPort.

#include <cstddef>
#include <cstdint>
#include <span>

namespace engine {

// BIOS ticks, 18.2 per second.
inline constexpr uint16_t DefaultReceiveTimeoutTicks = 180;

class ZmodemPort {
public:
    virtual ~ZmodemPort() = default;
    // A waiting byte at once; otherwise waits while carrier is present until a
    // byte arrives (the byte), the limit passes (ZResult::Timeout) or carrier
    // is lost (ZResult::Rcdo).
    virtual int16_t readByte(uint16_t limitTicks) = 0;
    // Waits for the transmitter (bounded by the serial layer), then writes.
    virtual void sendByte(uint8_t byte) = 0;
    // The same bytes as that many sendByte calls, in order; a port that can
    // hand a block to its line at once does so.
    virtual void sendBytes(std::span<const uint8_t> bytes) {
        for (uint8_t byte : bytes) {
            sendByte(byte);
        }
    }
    // Bytes already received and not yet read, in order, without waiting:
    // the next readByte calls would return them. Valid until the next call
    // of the port. A port that keeps no block of them shows none, and the
    // reader then takes every byte through readByte.
    virtual std::span<const uint8_t> waitingBytes() { return {}; }
    // Takes the first count bytes of waitingBytes(), as count readByte
    // calls would; count is at most its size.
    virtual void takeWaiting(size_t count) { (void)count; }
    virtual void purgeReceive() = 0;
    virtual void sendBreak() = 0;
    virtual void waitMilliseconds(uint16_t milliseconds) = 0;
    // False once the line's carrier is gone.
    virtual bool carrierPresent() = 0;
    // Reads a waiting key, if any; true when it was Escape.
    virtual bool escapePressed() = 0;
    // The BIOS tick count (about 18.2 a second), for the reports' times.
    virtual uint32_t biosTicks() = 0;
};

}  // namespace engine
