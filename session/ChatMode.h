#pragma once
// Chat mode: the terminal area split in two panes, what arrives from the
// line in the upper one ("Remote") and what the user types in the lower one
// ("Local"), sent at once character by character. Esc or the right mouse
// button leaves; the terminal is then shown again as it was. Nothing of the
// conversation reaches the terminal, the log or the scroll-back.

#include <cstdint>
#include <vector>

#include "serial/RxQueue.h"
#include "serial/TxQueue.h"
#include "session/ChatPanes.h"
#include "session/SessionParts.h"

namespace session {

class ChatMode {
public:
    ChatMode(const SessionParts& parts, serial::RxQueue& rx, serial::TxQueue& tx);

    void runChat();

private:
    void drawLayout();
    void carryOut(const PaneSteps& steps, Pane pane);
    void scrollPane(Pane pane);
    void placeCursor();
    void leave();

    SessionParts m_parts;
    serial::RxQueue& m_rx;
    serial::TxQueue& m_tx;
    ChatPanes m_panes;
    std::vector<uint8_t> m_scrollBuffer;
};

}  // namespace session
