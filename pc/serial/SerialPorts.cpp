/*
 * Builds the machine's serial ports from the configuration and puts them on the port bus. For each
 * port, create opens the line its attach setting asks for, hands it to a new SerialPort and
 * attaches that to the bus. One line that cannot be opened fails the whole creation, and the
 * destructor then takes the ports already attached off the bus.
 */
#include "pc/serial/SerialPorts.h"

#include "pc/serial/CableLine.h"
#include "pc/serial/ModemLauncher.h"
#include "pc/serial/TtyLine.h"

namespace pc::serial {

namespace {

// Null means either that nothing is attached or that opening failed; the caller tells them apart
// by port.attach.
std::unique_ptr<LineAttachment> attachLine(const PortConfig& port, const PlatformConfig& config,
                                           std::string& error) {
    switch (port.attach) {
        case AttachKind::None:
            return nullptr;
        case AttachKind::Modem: {
            ModemLaunch launch;
            launch.comNumber = port.number;
            // An empty path lets connectModem use the default socket for the port number.
            launch.socket = port.path;
            launch.configFile = config.file;
            launch.programDirectories = {executableDirectory(), config.programDirectory};
            return connectModem(launch, error);
        }
        case AttachKind::Device:
            return TtyLine::open(port.path, error);
        case AttachKind::Cable:
            return CableLine::connect(port.path, error);
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<SerialPorts> SerialPorts::create(const PlatformConfig& config, Pic& pic,
                                                 PortBus& bus, std::function<void()> arrival,
                                                 ConfigError& error) {
    SerialConfig serial;
    if (auto problem = loadSerialConfig(config, serial)) {
        error = *problem;
        return nullptr;
    }
    std::unique_ptr<SerialPorts> ports(new SerialPorts(bus));
    for (const PortConfig& port : serial.ports) {
        std::string reason;
        auto line = attachLine(port, config, reason);
        if (!line && port.attach != AttachKind::None) {
            error = attachError(port, reason);
            return nullptr;
        }
        auto serialPort = std::make_unique<SerialPort>(port.uart, pic, std::move(line));
        // The hook is in place before the bus can reach the port.
        serialPort->setArrivalHook(arrival);
        serialPort->attachTo(bus);
        ports->m_ports[static_cast<size_t>(port.number - 1)] = std::move(serialPort);
    }
    return ports;
}

SerialPorts::~SerialPorts() {
    for (auto& port : m_ports) {
        // Slots are still empty when create gave up partway. The UART belongs to the port, so it
        // leaves the bus before the port is destroyed.
        if (port) {
            m_bus.detach(port->uart());
            port.reset();
        }
    }
}

SerialPort* SerialPorts::port(int comNumber) {
    if (comNumber < 1 || comNumber > ComPortCount) {
        return nullptr;
    }
    return m_ports[static_cast<size_t>(comNumber - 1)].get();
}

}  // namespace pc::serial
