/*
 * Opens the Terminal menu once and turns the returned item number into one of the stored actions.
 * The action runs while the second line is still open, because the line is closed only after it
 * returns.
 */
#include "session/TerminalMenu.h"

#include "session/TerminalMenuLine.h"

namespace session {

TerminalMenuRunner::TerminalMenuRunner(const SessionParts& parts, TerminalMenuActions actions)
    : m_parts(parts), m_actions(std::move(actions)) {}

void TerminalMenuRunner::openTerminalMenu() {
    m_parts.terminal.flushDrawing();
    const uint16_t chosen = m_parts.menus.chooseInSecondLine(TerminalMenu);
    // Stays null when the number matches no item; nothing runs then, but the menu is still closed.
    const std::function<void()>* action = nullptr;
    switch (static_cast<TerminalItem>(chosen)) {
        case TerminalItem::Hangup:
            action = &m_actions.hangUp;
            break;
        case TerminalItem::Answermode:
            action = &m_actions.answerMode;
            break;
        case TerminalItem::Logfile:
            action = &m_actions.logFile;
            break;
        case TerminalItem::Chat:
            action = &m_actions.chat;
            break;
        case TerminalItem::Upload:
            action = &m_actions.upload;
            break;
        case TerminalItem::Download:
            action = &m_actions.download;
            break;
    }
    // Calling an empty std::function would throw, so the target is tested too.
    if (action != nullptr && *action) {
        (*action)();
    }
    m_parts.menus.closeSecondLineMenu(TerminalMenu);
}

}  // namespace session
