#pragma once
// The Back window: the scroll-back snapshot followed by the screen, paged
// with PgUp/PgDn/Up/Down/Home/End, with the commands "Write" (the back file)
// and "Clear" (empty the ring). The remote side is paused while it is open.

#include "session/FilePath.h"
#include "session/ScrollBack.h"
#include "session/SessionParts.h"
#include "ui/LineEditor.h"

namespace session {

enum class BackCommand : uint16_t { Write = 1, Clear };

class BackWindow {
public:
    BackWindow(const SessionParts& parts, ScrollBack& scrollBack);

    // Runs the window until Esc or a right click.
    void open();

    int topLine() const { return m_top; }

private:
    void drawView();
    void writeDialog();
    void closeWindow();

    SessionParts m_parts;
    ScrollBack& m_scrollBack;
    ui::LineEditor m_editor;
    ui::SelectionList m_commands;
    PathField m_path{};
    int m_top = ViewScreenStart;
};

}  // namespace session
