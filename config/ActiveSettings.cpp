/*
 * Copies the line settings from the stored record into the copy in force, then builds the serial
 * port's set-up from that copy and the record's address and IRQ tables.
 */
#include "config/ActiveSettings.h"

#include <algorithm>

namespace config {

void ActiveSettings::copyFrom(const ConfigRecord& record) {
    const auto bytes = record.bytes();
    std::copy_n(bytes.begin(), strings.size(), strings.begin());
    const auto* c = bytes.data() + Field::ComPort.offset;
    // The braces fill CommSettings in declaration order, so its members must keep the order of the
    // record's bytes.
    comm = CommSettings{c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]};
}

serial::PortSetup portSetup(const ConfigRecord& record, const ActiveSettings& active) {
    serial::PortSetup setup;
    setup.comPort = active.comm.comPort;
    setup.rateOption = active.comm.baudRate;
    setup.parityOption = active.comm.parity;
    setup.dataBitsOption = active.comm.dataBits;
    setup.stopBitsOption = active.comm.stopBits;
    setup.flowControl = active.comm.flowControl;
    setup.fifoOption = active.comm.fifo;
    for (int n = 0; n < 4; ++n) {
        setup.portAddresses[static_cast<size_t>(n)] = record.portAddress(n);
        setup.irqs[static_cast<size_t>(n)] = record.irq(n);
    }
    return setup;
}

}  // namespace config
