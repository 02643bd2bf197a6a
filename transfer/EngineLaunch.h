#pragma once
// One ZMODEM transfer: the engine KAVRO.OVL, beside the program, run as a
// child with no arguments. While it runs the host service answers on
// interrupt 10h and StatusCallback is a far routine the engine can call;
// afterwards the old vector is back and the routine is gone. The engine's
// exit code is not looked at: a missing engine is a transfer that did
// nothing (the signal sounds, the window closes). Only an engine ended by
// a signal (killed, a crash) is told apart: it could not cancel the
// transfer, so the terminal does (AbandonedTransfer.h). After a transfer
// that failed or was cancelled (the engine's last message is another than
// "Transfer complet") the rest of what the far end sent is thrown away
// until the line is quiet, before the signal.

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
class FlowControl;
class SerialPort;
class TxQueue;
}

namespace transfer {

struct EngineParts {
    pc::Machine& machine;
    // The port whose address and IRQ the engine gets.
    const serial::SerialPort& port;
    // The terminal's receive queue, emptied when the engine asks for the
    // mode (it holds the port then), or when it ends without asking.
    serial::RxQueue& rx;
    // The terminal's transmit queue, for the cancel of a transfer whose
    // engine was killed.
    serial::TxQueue& tx;
    serial::FlowControl& lines;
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
    // The engine asked for the mode in this run, and the terminal's receive
    // queue was emptied then.
    bool m_queueEmptied = false;
    pc::InterruptHandler m_savedVector;
    pc::FarPointer m_routine;
};

}  // namespace transfer
