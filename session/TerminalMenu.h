#pragma once
// The Terminal menu (menu bar "Terminal", Alt-T): Hangup, Answermode,
// Logfile, Chat, Upload and Download in the line below the bar. The chosen
// function runs before the menu returns; Esc runs nothing.

#include <functional>

#include "session/SessionParts.h"

namespace session {

// What each item runs. An empty function does nothing (the transfer
// windows, until they exist).
struct TerminalMenuActions {
    std::function<void()> hangUp;
    std::function<void()> answerMode;
    std::function<void()> logFile;
    std::function<void()> chat;
    std::function<void()> upload;
    std::function<void()> download;
};

class TerminalMenuRunner {
public:
    TerminalMenuRunner(const SessionParts& parts, TerminalMenuActions actions);

    void openTerminalMenu();

private:
    SessionParts m_parts;
    TerminalMenuActions m_actions;
};

}  // namespace session
