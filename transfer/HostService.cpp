/*
 * Answers the engine's requests in two directions. Fetch requests copy a value from the run's
 * settings to the address in DS:DX, while register requests only note that address. StatusCallback
 * reads the noted addresses later through variables(), so begin must come before the engine's
 * first request.
 */
#include "transfer/HostService.h"

#include <algorithm>
#include <array>

#include "pc/Machine.h"

namespace transfer {

void HostService::begin(const HostValues& values) {
    m_values = values;
    // Addresses from an earlier run would point into memory that is no longer that engine's, so
    // they are dropped.
    m_variables = {};
}

void HostService::serve(const pc::Registers& regs) {
    if (regs.ah() != HostServiceFunction) {
        return;
    }
    const pc::FarPointer at = regs.dsDx();
    switch (static_cast<HostRequest>(regs.al())) {
        case HostRequest::GetMode: {
            const std::array<uint8_t, 1> mode{static_cast<uint8_t>(m_values.mode)};
            copyOut(at, mode);
            return;
        }
        case HostRequest::GetPortBase: {
            // Low byte first, as the engine's processor stores a word: base 03F8h goes out as F8h,
            // 03h.
            const std::array<uint8_t, 2> base{static_cast<uint8_t>(m_values.portBase),
                                              static_cast<uint8_t>(m_values.portBase >> 8)};
            copyOut(at, base);
            return;
        }
        case HostRequest::GetIrq: {
            const std::array<uint8_t, 1> irq{m_values.irq};
            copyOut(at, irq);
            return;
        }
        case HostRequest::GetReportRoutine: {
            const pc::FarPointer routine = m_values.reportRoutine;
            const std::array<uint8_t, 4> address{
                static_cast<uint8_t>(routine.offset), static_cast<uint8_t>(routine.offset >> 8),
                static_cast<uint8_t>(routine.segment), static_cast<uint8_t>(routine.segment >> 8)};
            copyOut(at, address);
            return;
        }
        case HostRequest::RegisterStatusCode:
            // The address is kept unchecked; its range is tested at each later use, when the
            // length needed is known.
            m_variables.statusCode = at;
            return;
        case HostRequest::RegisterValue32:
            m_variables.value32 = at;
            return;
        case HostRequest::RegisterText:
            m_variables.text = at;
            return;
        case HostRequest::RegisterValue16:
            m_variables.value16 = at;
            return;
    }
    // Any other request is not answered.
}

void HostService::copyOut(pc::FarPointer to, std::span<const uint8_t> bytes) {
    const std::span<uint8_t> memory =
        m_machine.callerMemory(to, static_cast<uint32_t>(bytes.size()));
    // An address outside the engine's memory gets nothing.
    if (memory.size() == bytes.size()) {
        std::copy(bytes.begin(), bytes.end(), memory.begin());
    }
}

}  // namespace transfer
