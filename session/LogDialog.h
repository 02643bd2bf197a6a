#pragma once
// The log command (Alt-L, "Logfile"): with no log open, the dialog that asks
// for the file name and opens it; with a log open, "Closing ..." and the
// log is closed. The remote side is paused meanwhile.

#include "session/FilePath.h"
#include "session/LogFile.h"
#include "session/SessionParts.h"
#include "ui/HandsetIndicator.h"
#include "ui/LineEditor.h"

namespace session {

inline constexpr std::string_view LogFileName = "KAVRO.LOG";
// The pause in which "Closing ..." is shown; a key ends it early.
inline constexpr uint32_t ClosingPauseUnits = 542;

class LogDialog {
public:
    LogDialog(const SessionParts& parts, LogFile& log, ui::HandsetIndicator& handset);

    void runLogCommand();

    const PathField& path() const { return m_path; }

private:
    void openDialog();
    void closeLog();
    void closeDialog();
    void drawBox();

    SessionParts m_parts;
    LogFile& m_log;
    ui::HandsetIndicator& m_handset;
    ui::LineEditor m_editor;
    PathField m_path{};
};

}  // namespace session
