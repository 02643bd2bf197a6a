#pragma once
// The engine's two report routines. Each report is a status code with a
// value or a text where the code needs one, set in the variables the engine
// registered with the terminal and followed by one call of the terminal's
// StatusCallback; a file report and a progress report are fixed sequences of
// such calls, made from the counters kept here.

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

enum class StatusCode : uint8_t {
    UploadNameRequest = 0x04,    // the terminal writes the upload file name into the text
    FileName = 0x0A,             // text
    Message = 0x0D,              // text, for the Error row
    CharactersPerSecond = 0x0E,  // value 16
    Position = 0x0F,             // value 32: bytes of the file transferred so far
    FileSize = 0x10,             // value 32
    ElapsedSeconds = 0x11,       // value 16
    EstimatedSeconds = 0x12,     // value 16: estimated total time
};

// Where the reports go: the registered variables and the call of the
// terminal's routine (engine/EngineStatus over the host service), or a
// recorder in tests. Each function is one report, one call.
class StatusReports {
public:
    virtual ~StatusReports() = default;
    virtual void reportValue32(StatusCode code, uint32_t value) = 0;
    virtual void reportValue16(StatusCode code, uint16_t value) = 0;
    // At most 255 characters reach the terminal (the text is a length byte
    // and the characters).
    virtual void reportText(StatusCode code, std::string_view text) = 0;
};

// What the reports are made from, for the file being transferred.
struct TransferCounters {
    uint32_t fileSize = 0;
    std::string fileName;
    uint16_t estimatedSeconds = 0;
    uint32_t bytesBefore = 0;  // where this file's transfer began (a resumed file starts past 0)
    uint32_t bytesThisRun = 0;
    uint32_t startTicks = 0;  // BIOS tick count when this file's transfer began
};

class EngineReporter {
public:
    explicit EngineReporter(StatusReports& out) : m_out(out) {}

    TransferCounters& counters() { return m_counters; }
    const TransferCounters& counters() const { return m_counters; }

    // File size, name and estimate; then the pending message, which is
    // emptied once shown.
    void reportFile(std::string& pendingMessage);
    // Position, characters per second, elapsed time, the estimate once
    // there is a rate, then the pending message.
    void reportProgress(std::string& pendingMessage, uint32_t ticksNow);
    // The same while data streams: left out when a progress report was
    // already made at this tick count and no message waits. The terminal's
    // routine may be a round trip to another process, and a report per
    // subpacket would then cost more than the data; at one a tick (18 a
    // second) the panel still moves as fast as a person can read it.
    void reportStreamingProgress(std::string& pendingMessage, uint32_t ticksNow);

private:
    void reportPending(std::string& pendingMessage);

    StatusReports& m_out;
    TransferCounters m_counters;
    bool m_progressReported = false;
    uint32_t m_lastProgressTicks = 0;
};

}  // namespace engine
