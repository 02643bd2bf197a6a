#pragma once
// The four COM ports of the machine, built from the platform configuration
// and attached to the port bus and the 8259.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "pc/Cpu.h"
#include "pc/PlatformConfig.h"
#include "pc/PortBus.h"
#include "pc/serial/ComPort.h"
#include "pc/serial/PortConfig.h"

namespace pc::serial {

class ComPorts {
public:
    // Builds each configured port; a port whose line cannot be attached
    // (device missing, modem not startable) is an error naming its setting.
    // arrival runs on a port's I/O thread when bytes or lines arrive.
    [[nodiscard]] static std::unique_ptr<ComPorts> create(const PlatformConfig& config, Pic& pic,
                                                          PortBus& bus,
                                                          std::function<void()> arrival,
                                                          ConfigError& error);
    // A child of the virtual PC: only the parent's port in use, at its
    // address with its register state, attached through the cable protocol
    // to lineSocket (the parent's relay, which lends it the parent's line).
    // Without a socket the port has nothing attached.
    [[nodiscard]] static std::unique_ptr<ComPorts> createContinuing(const Uart::Options& options,
                                                                    const UartState& state,
                                                                    int lineSocket, Pic& pic,
                                                                    PortBus& bus,
                                                                    std::function<void()> arrival);
    ~ComPorts();
    ComPorts(const ComPorts&) = delete;
    ComPorts& operator=(const ComPorts&) = delete;

    // COM1..COM4; null when absent.
    ComPort* port(int comNumber);

    // The program's idle wait: the ports whose paced lines are released in
    // batches leave the next release to it (Uart::takeBatchInIdleWait);
    // returns the earliest one's time.
    std::optional<Uart::TimePoint> takeBatchesInIdleWait();
    void idleWaitOver(Uart::TimePoint now);

private:
    ComPorts(PortBus& bus) : m_bus(bus) {}

    PortBus& m_bus;
    std::array<std::unique_ptr<ComPort>, ComPortCount> m_ports;
    std::array<bool, ComPortCount> m_batchTaken{};  // the program's thread only
};

}  // namespace pc::serial
