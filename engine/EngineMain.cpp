#include "engine/EngineMain.h"

#include "engine/EnginePort.h"
#include "engine/EnginePortLine.h"
#include "engine/EngineReports.h"
#include "engine/EngineStatus.h"
#include "engine/ZmodemLink.h"
#include "engine/ZmodemReceive.h"
#include "engine/ZmodemSend.h"
#include "pc/Machine.h"

namespace engine {

namespace {

// Modem control and modem status bits for the flow lines and the transmit mask.
constexpr uint8_t FlowLinesRts = 0x02;
constexpr uint8_t TransmitMaskCts = 0x10;
// "Übertragungsfehler" in code page 437, for DOS function 09h.
constexpr const char* FailureText =
    "\x9A"
    "bertragungsfehler$";
constexpr const char* TwoLineEnds = "\r\n\r\n$";

// Mode 'S' sends the file the terminal names, any other mode receives into
// the current directory. True on success.
bool runTransfer(pc::Machine& machine, uint8_t mode, EngineStatus& status, ZmodemLink& link,
                 uint16_t handle) {
    EngineReporter reporter(status);
    if (mode == ModeSend) {
        ZmodemSendArgs args;
        args.fileName = status.requestUploadName();
        args.closingExchange = true;
        return ZmodemSend(link, reporter, machine.dos(), args) == SendResult::Sent;
    }
    ReceiveArguments args;
    args.directoryPrefix = "";
    args.portHandle = handle;
    return ZmodemReceive(link, reporter, machine.dos(), args);
}

}  // namespace

int EngineMain(pc::Machine& machine) {
    // Declared first, so that a port still open is closed on any way out,
    // after everything that uses it.
    EnginePort ports(machine);
    const auto status = EngineStatus::create(machine);
    if (!status) {
        return 0;
    }
    status->registerWithHost();
    const uint16_t handle = ports.PortOpen(status->portBase(), status->irq(), EngineRingBytes);
    if (handle == 0) {
        return 0;
    }
    EnginePortLine line(machine, ports, handle);
    ZmodemLink link(line);
    link.m_wantCrc32 = true;
    link.m_baud = ports.PortBaud(handle);
    ports.PortSetRts(handle, false);
    ports.PortSetFlowLines(handle, FlowLinesRts);
    ports.PortSetTransmitMask(handle, TransmitMaskCts);

    const uint8_t mode = status->fetchMode();
    if (mode != ModeNone) {
        if (!runTransfer(machine, mode, *status, link, handle)) {
            machine.displayString(FailureText);
        }
        machine.displayString(TwoLineEnds);
    }
    ports.PortClose(handle);
    return 0;
}

}  // namespace engine
