#pragma once
// One ZMODEM transfer: the engine KAVRO.OVL, beside the program, run as a
// child with no arguments. While it runs the host service answers on
// interrupt 10h and StatusCallback is a far routine the engine can call;
// afterwards the old vector is back and the routine is gone. Neither how
// the run ended nor the engine's exit code is looked at: a missing engine
// is a transfer that did nothing (the signal sounds, the window closes).

#include <cstdint>
#include <string>

#include "pc/Cpu.h"
#include "transfer/HostService.h"
#include "transfer/StatusCallback.h"
#include "transfer/TransferParts.h"

namespace pc {
class Machine;
}

namespace serial {
class SerialPort;
}

namespace transfer {

struct EngineParts {
    pc::Machine& machine;
    // The port whose address and IRQ the engine gets.
    const serial::SerialPort& port;
    // The terminal's receive queue, emptied when the engine ends.
    serial::RxQueue& rx;
    // The engine's DOS path.
    std::string enginePath;
};

class EngineLaunch {
public:
    EngineLaunch(const EngineParts& parts, const StatusTargets& targets, TransferSignals& signals);
    ~EngineLaunch();
    EngineLaunch(const EngineLaunch&) = delete;
    EngineLaunch& operator=(const EngineLaunch&) = delete;

    // Set by the window before each run; 'S' until then.
    void setMode(ZmodemMode mode) { m_mode = mode; }
    ZmodemMode mode() const { return m_mode; }

    // Runs the engine to its end, then the end-of-transfer signal.
    void runEngine();

    // What runEngine does around the engine's run, for a program that plays
    // the engine in its own process: the service and the routine in place,
    // and taken away again.
    void install();
    void remove();

    const HostService& service() const { return m_service; }
    const StatusCallback& callback() const { return m_callback; }

private:
    EngineParts m_parts;
    TransferSignals& m_signals;
    HostService m_service;
    StatusCallback m_callback;
    ZmodemMode m_mode = ZmodemMode::Send;
    bool m_installed = false;
    pc::InterruptHandler m_savedVector;
    pc::FarPointer m_routine;
};

}  // namespace transfer
