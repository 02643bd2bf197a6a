/*
 * Answers INT 10h requests from preset values and turns later status callbacks into recorded
 * reports. The constructor swaps in the handler, and the destructor puts the saved vector back, so
 * the machine must outlive this object. A program fetches the routine's address with AL = 4 and
 * registers its buffers with AL = 5 to 8; the routine reads through those addresses, so
 * registration comes before the first report.
 */
#include "tests/engine/RecordingHost.h"

#include <algorithm>

namespace engine::test {

RecordingHost::RecordingHost(pc::Machine& machine)
    : m_machine(machine), m_savedVector(machine.cpu().getVector(0x10)) {
    m_routine = machine.cpu().registerFarRoutine([this] { statusCallback(); });
    machine.cpu().setVector(0x10, [this](pc::Registers& regs) { serve(regs); });
}

RecordingHost::~RecordingHost() {
    m_machine.cpu().setVector(0x10, m_savedVector);
    m_machine.cpu().unregisterFarRoutine(m_routine);
}

void RecordingHost::serve(pc::Registers& regs) {
    if (regs.ah() != 0x63) {
        return;
    }
    // Recorded ahead of the switch, so a request without a case, such as AL = 3, is still listed
    // though nothing is written back.
    requests.push_back(regs.al());
    const pc::FarPointer at = regs.dsDx();
    const auto put = [&](std::initializer_list<uint8_t> bytes) {
        const auto memory = m_machine.callerMemory(at, static_cast<uint32_t>(bytes.size()));
        if (memory.size() == bytes.size()) {
            std::copy(bytes.begin(), bytes.end(), memory.begin());
        }
    };
    switch (regs.al()) {
        case 0:
            put({mode});
            break;
        case 1:
            put({static_cast<uint8_t>(portBase), static_cast<uint8_t>(portBase >> 8)});
            break;
        case 2:
            put({irq});
            break;
        case 4:
            put({static_cast<uint8_t>(m_routine.offset),
                 static_cast<uint8_t>(m_routine.offset >> 8),
                 static_cast<uint8_t>(m_routine.segment),
                 static_cast<uint8_t>(m_routine.segment >> 8)});
            break;
        case 5:
            statusCode = at;
            break;
        case 6:
            value32 = at;
            break;
        case 7:
            text = at;
            break;
        case 8:
            value16 = at;
            break;
        default:
            break;
    }
}

void RecordingHost::statusCallback() {
    HostReport report;
    report.code = m_machine.callerMemory(statusCode, 1)[0];
    const auto v32 = m_machine.callerMemory(value32, 4);
    // Low byte first: 00 04 00 00 reads as 1024. The top byte is widened before its shift to keep
    // it out of a signed int's sign bit.
    report.value32 = static_cast<uint32_t>(v32[0] | (v32[1] << 8) | (v32[2] << 16)) |
                     (static_cast<uint32_t>(v32[3]) << 24);
    const auto v16 = m_machine.callerMemory(value16, 2);
    report.value16 = static_cast<uint16_t>(v16[0] | (v16[1] << 8));
    const auto t = m_machine.callerMemory(text, 256);
    // Here the data goes the other way: "A.ZIP x" is stored as length 5, then A.ZIP. With no
    // space, find gives npos and the limit of 12 decides.
    if (report.code == 0x04) {
        // The name up to its first space, at most 12 characters.
        const std::string name = uploadName.substr(0, std::min<size_t>(uploadName.find(' '), 12));
        t[0] = static_cast<uint8_t>(name.size());
        std::copy(name.begin(), name.end(), t.begin() + 1);
    } else {
        report.text.assign(t.begin() + 1, t.begin() + 1 + t[0]);
    }
    reports.push_back(report);
}

}  // namespace engine::test
