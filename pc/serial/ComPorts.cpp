/*
 * Builds the machine's COM ports and keeps them on the port bus until this object is destroyed.
 * One factory follows the configuration and may leave a modem to be started by the program's first
 * access; the other sets up a single port that carries on from a saved UART state. Either way a
 * port gets its arrival hook and goes on the bus before it is stored in its slot. During the
 * program's idle wait, takeBatchesInIdleWait and idleWaitOver are called as a pair, linked by a
 * flag per port.
 */
#include "pc/serial/ComPorts.h"

#include <cstdio>
#include <iterator>

#include "pc/serial/CableLine.h"
#include "pc/serial/ModemLauncher.h"
#include "pc/serial/TtyLine.h"

namespace pc::serial {

namespace {

ModemLaunch launchFor(const PortConfig& port, const PlatformConfig& config) {
    ModemLaunch launch;
    launch.comNumber = port.number;
    launch.socket = port.path;
    launch.configFile = config.file;
    launch.programDirectories = {executableDirectory(), config.programDirectory};
    return launch;
}

// Null has two meanings: for AttachKind::None it is the normal result and error stays untouched,
// so the caller must check the kind before treating null as a failure.
std::unique_ptr<LineAttachment> attachLine(const PortConfig& port, const PlatformConfig& config,
                                           std::string& error) {
    switch (port.attach) {
        case AttachKind::None:
            return nullptr;
        case AttachKind::Modem:
            return connectModem(launchFor(port, config), error);
        case AttachKind::Device:
            return TtyLine::open(port.path, error);
        case AttachKind::Cable:
            return CableLine::connect(port.path, error);
    }
    return nullptr;
}

}  // namespace

// On a failure partway, ports built earlier are undone by ~ComPorts: if COM1 is already on the bus
// when COM2's device fails to open, COM1 is detached and its thread joined before this returns
// null.
std::unique_ptr<ComPorts> ComPorts::create(const PlatformConfig& config, Pic& pic, PortBus& bus,
                                           std::function<void()> arrival, ConfigError& error) {
    SerialConfig serial;
    if (auto problem = loadSerialConfig(config, serial)) {
        error = *problem;
        return nullptr;
    }
    std::unique_ptr<ComPorts> ports(new ComPorts(bus));
    for (const PortConfig& port : serial.ports) {
        // The default modem on COM1 starts when a program first uses the
        // port; what the configuration names explicitly must work at once.
        const bool onDemand = port.attach == AttachKind::Modem && !port.attachOrigin;
        std::unique_ptr<LineAttachment> line;
        if (!onDemand) {
            std::string reason;
            line = attachLine(port, config, reason);
            if (!line && port.attach != AttachKind::None) {
                error = attachError(port, reason);
                return nullptr;
            }
        }
        auto comPort = std::make_unique<ComPort>(port.uart, pic, std::move(line));
        if (port.attach == AttachKind::Modem) {
            // Also how a modem that ended is replaced by a new one.
            ComPort::Connect connect = [launch = launchFor(port, config), number = port.number] {
                // Runs long after create has returned, on the thread of the register access that
                // triggered it, so a failure can only be printed, not handed back through error.
                std::string reason;
                auto modem = connectModem(launch, reason);
                if (!modem) {
                    std::fprintf(stderr, "kavro: COM%d: %s; nothing is attached to the port\n",
                                 number, reason.c_str());
                }
                return std::unique_ptr<LineAttachment>(std::move(modem));
            };
            if (onDemand) {
                comPort->attachOnFirstUse(std::move(connect));
            } else {
                comPort->reattachWhenLost(std::move(connect));
            }
        }
        comPort->setArrivalHook(arrival);
        comPort->attachTo(bus);
        ports->m_ports[static_cast<size_t>(port.number - 1)] = std::move(comPort);
    }
    return ports;
}

std::unique_ptr<ComPorts> ComPorts::createContinuing(const Uart::Options& options,
                                                     const UartState& state, int lineSocket,
                                                     Pic& pic, PortBus& bus,
                                                     std::function<void()> arrival) {
    std::unique_ptr<ComPorts> ports(new ComPorts(bus));
    std::unique_ptr<LineAttachment> line;
    if (lineSocket >= 0) {
        line = std::make_unique<CableLine>(lineSocket);
    }
    auto comPort = std::make_unique<ComPort>(options, pic, std::move(line));
    // Restored before the port goes on the bus, so the program's first register access already
    // finds the saved state.
    comPort->uart().restoreState(state);
    comPort->setArrivalHook(std::move(arrival));
    comPort->attachTo(bus);
    // The COM number the address has by convention (3F8h COM1 ... 2E8h COM4).
    constexpr uint16_t Bases[ComPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    // Base 2E8h gives slot 3, which port(4) returns. An address not in the table stays in slot 0
    // and is reached as COM1, though the bus still uses options.base.
    size_t slot = 0;
    for (size_t i = 0; i < std::size(Bases); ++i) {
        if (Bases[i] == options.base) {
            slot = i;
        }
    }
    ports->m_ports[slot] = std::move(comPort);
    return ports;
}

ComPorts::~ComPorts() {
    for (auto& port : m_ports) {
        if (port) {
            // The bus was given a reference to this UART, so it must let go before the port is
            // destroyed.
            m_bus.detach(port->uart());
            port.reset();
        }
    }
}

// With COM1 due in 5 ms and COM2 in 3 ms, both are flagged and COM2's time is returned; with no
// batch pending the result is empty.
std::optional<Uart::TimePoint> ComPorts::takeBatchesInIdleWait() {
    std::optional<Uart::TimePoint> earliest;
    for (size_t i = 0; i < m_ports.size(); ++i) {
        const auto due = m_ports[i] ? m_ports[i]->uart().takeBatchInIdleWait() : std::nullopt;
        m_batchTaken[i] = due.has_value();
        if (due && (!earliest || *due < *earliest)) {
            earliest = due;
        }
    }
    return earliest;
}

void ComPorts::idleWaitOver(Uart::TimePoint now) {
    for (size_t i = 0; i < m_ports.size(); ++i) {
        // A set flag implies the port exists, and clearing it makes a second call do nothing.
        if (m_batchTaken[i]) {
            m_batchTaken[i] = false;
            m_ports[i]->uart().idleWaitOver(now);
        }
    }
}

ComPort* ComPorts::port(int comNumber) {
    if (comNumber < 1 || comNumber > ComPortCount) {
        return nullptr;
    }
    return m_ports[static_cast<size_t>(comNumber - 1)].get();
}

}  // namespace pc::serial
