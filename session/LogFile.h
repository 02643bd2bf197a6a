#pragma once
// The log file: every byte given to the terminal while logging is on, raw,
// appended to the file in blocks of 256 through one buffer. A Ctrl-Z at the
// very end of an existing file is overwritten by the first logged byte.
// The handset indicator shows that logging is on and alternates as blocks
// are written. A failed or short write ends logging: the indicator goes off
// and one "Disk full" box is left pending for the next moment a box may be
// shown.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/Dos.h"
#include "session/FileProblem.h"
#include "ui/Display.h"
#include "ui/HandsetIndicator.h"

namespace session {

inline constexpr size_t LogBufferBytes = 256;
inline constexpr uint8_t CtrlZ = 0x1A;

class LogFile {
public:
    // criticalBoxInstalled: whether a failure with error 83 has already been
    // shown to the user by the critical-error box.
    LogFile(pc::Dos& dos, ui::Display& display, ui::HandsetIndicator& handset,
            std::function<bool()> criticalBoxInstalled);

    // Called with true when logging starts and false when it stops, so the
    // terminal hands over its bytes only while they are wanted.
    void setWatchChanged(std::function<void(bool)> changed) { m_watchChanged = std::move(changed); }

    // Opens (or creates) the file and starts logging: None, or why not.
    [[nodiscard]] FileProblem open(std::string_view dosPath);

    void logByte(uint8_t byte) {
        m_buffer[m_count++] = byte;
        if (m_count == LogBufferBytes) {
            flush();
        }
    }
    // Writes the buffered bytes in one write and steps the indicator.
    void flush();
    // Flushes and closes; logging is off (the indicator is the caller's).
    void close();

    bool isOpen() const { return m_open; }
    size_t buffered() const { return m_count; }
    // The box a failed write left for the user, once.
    [[nodiscard]] std::optional<ui::ErrorCode> takePendingError();

private:
    void stop();

    pc::Dos& m_dos;
    ui::Display& m_display;
    ui::HandsetIndicator& m_handset;
    std::function<bool()> m_criticalBoxInstalled;
    std::function<void(bool)> m_watchChanged;
    bool m_open = false;
    pc::FileHandle m_file = 0;
    std::array<uint8_t, LogBufferBytes> m_buffer{};
    size_t m_count = 0;
    std::optional<ui::ErrorCode> m_pendingError;
};

}  // namespace session
