#include "EngineReports.h"

namespace engine {

namespace {
// The tick count runs at about 18.2 a second; whole seconds are taken as 18.
constexpr int32_t TicksPerSecond = 18;
}  // namespace

void EngineReporter::reportFile(std::string& pendingMessage) {
    m_out.reportValue32(StatusCode::FileSize, m_counters.fileSize);
    m_out.reportText(StatusCode::FileName, m_counters.fileName);
    m_out.reportValue16(StatusCode::EstimatedSeconds, m_counters.estimatedSeconds);
    reportPending(pendingMessage);
}

void EngineReporter::reportStreamingProgress(std::string& pendingMessage, uint32_t ticksNow) {
    if (m_progressReported && ticksNow == m_lastProgressTicks && pendingMessage.empty()) {
        return;
    }
    reportProgress(pendingMessage, ticksNow);
}

void EngineReporter::reportProgress(std::string& pendingMessage, uint32_t ticksNow) {
    m_progressReported = true;
    m_lastProgressTicks = ticksNow;
    // Signed, so a tick count that wrapped at midnight gives no rate rather
    // than a huge one.
    const int32_t elapsed = static_cast<int32_t>(ticksNow - m_counters.startTicks) / TicksPerSecond;
    const uint16_t cps =
        elapsed > 0
            ? static_cast<uint16_t>(m_counters.bytesThisRun / static_cast<uint32_t>(elapsed))
            : 0;
    const uint32_t position = m_counters.bytesBefore + m_counters.bytesThisRun;
    m_out.reportValue32(StatusCode::Position, position);
    m_out.reportValue16(StatusCode::CharactersPerSecond, cps);
    m_out.reportValue16(StatusCode::ElapsedSeconds, static_cast<uint16_t>(elapsed));
    if (position != 0 && cps != 0) {
        // A file that grew past its announced size has nothing left to send.
        const uint32_t left = m_counters.fileSize > position ? m_counters.fileSize - position : 0;
        const uint32_t remaining = left / cps;
        m_out.reportValue16(StatusCode::EstimatedSeconds,
                            static_cast<uint16_t>(remaining + static_cast<uint32_t>(elapsed)));
    }
    reportPending(pendingMessage);
}

void EngineReporter::reportPending(std::string& pendingMessage) {
    if (pendingMessage.empty()) {
        return;
    }
    m_out.reportText(StatusCode::Message, pendingMessage);
    pendingMessage.clear();
}

}  // namespace engine
