#pragma once
// The terminal's half of the host service, for the engine's tests: an
// INT 10h handler answering AH = 63h from the values a test sets, keeping
// the addresses the engine registers and the order of its requests, and a
// far routine that reads each report through those addresses, as the
// terminal's status callback does, and records it.

#include <cstdint>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace engine::test {

struct HostReport {
    uint8_t code = 0;
    uint32_t value32 = 0;
    uint16_t value16 = 0;
    std::string text;
};

class RecordingHost {
public:
    explicit RecordingHost(pc::Machine& machine);
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // Answers.
    uint8_t mode = 0x1B;
    uint16_t portBase = 0x3F8;
    uint8_t irq = 4;
    std::string uploadName;  // written for code 04h

    // What the engine did: AL of each AH = 63h request in order, the
    // addresses registered (AL 5..8) and the reports.
    std::vector<uint8_t> requests;
    pc::FarPointer statusCode, value32, text, value16;
    std::vector<HostReport> reports;
    pc::FarPointer routine() const { return m_routine; }

private:
    void serve(pc::Registers& regs);
    void statusCallback();

    pc::Machine& m_machine;
    pc::InterruptHandler m_savedVector;
    pc::FarPointer m_routine;
};

}  // namespace engine::test
