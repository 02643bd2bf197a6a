/*
 * Collects logged bytes in a buffer and appends them to a DOS file, one write per flush. An
 * existing file is tried first and a new one created only if that fails. A failed or short write
 * ends logging from within the flush and leaves an error code to be picked up later.
 */
#include "session/LogFile.h"

#include <span>

namespace session {

LogFile::LogFile(pc::Dos& dos, ui::Display& display, ui::HandsetIndicator& handset,
                 std::function<bool()> criticalBoxInstalled)
    : m_dos(dos),
      m_display(display),
      m_handset(handset),
      m_criticalBoxInstalled(std::move(criticalBoxInstalled)) {}

FileProblem LogFile::open(std::string_view dosPath) {
    m_count = 0;
    const bool answered = m_criticalBoxInstalled && m_criticalBoxInstalled();
    pc::DosResult<pc::FileHandle> file = m_dos.open(dosPath, pc::OpenAccess::ReadWrite);
    if (!file.ok()) {
        // If the user already gave up in the critical-error box, creating the file is not
        // attempted as well.
        if (createProblem(m_dos.lastError(), answered) == FileProblem::Answered) {
            return FileProblem::Answered;
        }
        file = m_dos.create(dosPath);
        if (!file.ok()) {
            return createProblem(m_dos.lastError(), answered);
        }
    }
    m_file = *file;
    m_handset.setState(ui::HandsetState::A);
    m_handset.stepHandsetIndicator(m_display);
    // Append; a Ctrl-Z that ends the file is written over.
    const pc::DosResult<uint32_t> size = m_dos.seek(m_file, 0, pc::SeekFrom::End);
    if (size.ok() && *size > 0) {
        // For a 100-byte file this is offset 99. Reading that byte moves the position back to the
        // end, so only a Ctrl-Z needs another seek. An empty file is left out because its size
        // less one would wrap.
        const auto last = static_cast<int32_t>(*size - 1);
        std::array<uint8_t, 1> byte{};
        if (m_dos.seek(m_file, last, pc::SeekFrom::Start).ok()) {
            const pc::DosResult<uint16_t> got = m_dos.read(m_file, byte);
            if (got.ok() && *got == 1 && byte[0] == CtrlZ) {
                (void)m_dos.seek(m_file, last, pc::SeekFrom::Start);
            }
        }
    }
    m_open = true;
    m_pendingError.reset();
    if (m_watchChanged) {
        m_watchChanged(true);
    }
    return FileProblem::None;
}

void LogFile::flush() {
    if (m_count == 0 || !m_open) {
        // logByte does not check whether a log is open; resetting the count here keeps its index
        // inside the buffer.
        m_count = 0;
        return;
    }
    const size_t wanted = m_count;
    const pc::DosResult<uint16_t> written =
        m_dos.write(m_file, std::span<const uint8_t>(m_buffer.data(), wanted));
    m_count = 0;
    m_handset.stepHandsetIndicator(m_display);
    const bool answered = m_criticalBoxInstalled && m_criticalBoxInstalled();
    const FileProblem problem = writeProblem(written, wanted, answered);
    if (problem == FileProblem::None) {
        return;
    }
    // The text that did not fit is lost: say so instead of pretending.
    m_pendingError = errorBoxFor(problem);
    (void)m_dos.close(m_file);
    stop();
    m_handset.setState(ui::HandsetState::Off);
    m_handset.stepHandsetIndicator(m_display);
}

void LogFile::close() {
    if (!m_open) {
        return;
    }
    flush();
    // The flush may have closed the file after a failed write, so the flag is tested again to
    // avoid closing the handle twice.
    if (m_open) {
        (void)m_dos.close(m_file);
        stop();
    }
}

void LogFile::stop() {
    m_open = false;
    m_count = 0;
    if (m_watchChanged) {
        m_watchChanged(false);
    }
}

std::optional<ui::ErrorCode> LogFile::takePendingError() {
    const auto error = m_pendingError;
    m_pendingError.reset();
    return error;
}

}  // namespace session
