#pragma once
// The frame layer's line on an open port of the engine's serial layer: bytes
// with time limits in BIOS ticks, polled from the ring while carrier is
// present, a byte out once the transmitter may send, and Escape from the
// keyboard.

#include <cstdint>

#include "engine/EnginePort.h"
#include "engine/ZmodemPort.h"

namespace pc {
class Machine;
}

namespace engine {

// How long a byte waits for the transmitter (holding register empty and the
// transmit mask's modem lines up) before it goes anyway.
inline constexpr uint16_t SendReadyLimitTicks = 180;

class EnginePortLine final : public ZmodemPort {
public:
    EnginePortLine(pc::Machine& machine, EnginePort& port, uint16_t handle)
        : m_machine(machine), m_port(port), m_handle(handle) {}

    int16_t readByte(uint16_t limitTicks) override;
    void sendByte(uint8_t byte) override;
    // A FIFO's worth at a time once the transmitter and CTS have been looked
    // at; a byte that has to wait goes as sendByte sends it.
    void sendBytes(std::span<const uint8_t> bytes) override;
    std::span<const uint8_t> waitingBytes() override { return m_port.PortWaiting(m_handle); }
    void takeWaiting(size_t count) override {
        m_port.PortTake(m_handle, static_cast<uint16_t>(count));
    }
    void purgeReceive() override;
    void sendBreak() override;
    void waitMilliseconds(uint16_t milliseconds) override;
    bool carrierPresent() override;
    bool escapePressed() override;
    uint32_t biosTicks() override;

    // Bytes given up because the transmitter never became free.
    [[nodiscard]] uint32_t droppedSends() const { return m_droppedSends; }

private:
    pc::Machine& m_machine;
    EnginePort& m_port;
    uint16_t m_handle;
    uint32_t m_droppedSends = 0;
};

}  // namespace engine
