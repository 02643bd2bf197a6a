#include "transfer/EngineLaunch.h"

#include <array>

#include "pc/Machine.h"
#include "serial/SerialPort.h"
#include "transfer/AbandonedTransfer.h"

namespace transfer {

namespace {
// A command tail of length 0: the engine gets no arguments.
constexpr std::array<uint8_t, 2> EmptyTail{0, '\r'};
// The high byte of a return code whose child ended by a signal.
constexpr uint16_t EndedBySignal = 1;
}  // namespace

EngineLaunch::EngineLaunch(const EngineParts& parts, const StatusTargets& targets,
                           TransferSignals& signals)
    : m_parts(parts),
      m_signals(signals),
      m_service(parts.machine),
      m_callback(parts.machine, m_service.variables(), targets) {}

EngineLaunch::~EngineLaunch() {
    remove();
}

void EngineLaunch::install() {
    if (m_installed) {
        return;
    }
    pc::Cpu& cpu = m_parts.machine.cpu();
    m_routine = cpu.registerFarRoutine([this] { m_callback.report(); });
    m_service.begin(HostValues{m_mode, m_parts.port.portAddress(), m_parts.port.irq(), m_routine});
    m_savedVector = cpu.getVector(HostServiceVector);
    cpu.setVector(HostServiceVector, [this](pc::Registers& regs) {
        // The engine asks for the mode once it holds the port. What the
        // terminal's handler queued before (a sender's start, which the
        // engine answers with its own opening) belongs to the transfer: fed
        // to the terminal, a sender's start would begin the download a
        // second time. Emptied here, not when the engine ends, so what the
        // remote sends once the engine has given the port back stays.
        if (regs.ah() == HostServiceFunction &&
            regs.al() == static_cast<uint8_t>(HostRequest::GetMode)) {
            m_parts.rx.reset();
            m_queueEmptied = true;
        }
        m_service.serve(regs);
    });
    m_installed = true;
}

void EngineLaunch::remove() {
    if (!m_installed) {
        return;
    }
    pc::Cpu& cpu = m_parts.machine.cpu();
    cpu.setVector(HostServiceVector, m_savedVector);
    cpu.unregisterFarRoutine(m_routine);
    m_savedVector = {};
    m_installed = false;
}

void EngineLaunch::runEngine() {
    install();
    m_queueEmptied = false;
    m_callback.clearMessage();
    (void)m_parts.machine.execute(m_parts.enginePath, EmptyTail);
    const AbandonedTransferParts line{m_parts.machine, m_parts.rx, m_parts.tx, m_parts.lines};
    if (m_parts.machine.takeReturnCode() >> 8 == EndedBySignal) {
        (void)endAbandonedTransfer(line);
    } else if (m_queueEmptied && m_callback.transferFailed()) {
        // The engine held the port and the transfer failed or was
        // cancelled: the engine has sent its cancel, and the rest of what
        // the far end sent may still be on its way. After a transfer that
        // ended well the remote's next text follows at once and is kept.
        (void)discardTransferTail(line);
    }
    // An engine that never asked for the mode (missing, or it could not
    // open the port) leaves a sender's start in the queue.
    if (!m_queueEmptied) {
        m_parts.rx.reset();
    }
    m_signals.alert();
    remove();
}

}  // namespace transfer
