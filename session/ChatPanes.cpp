/*
 * Turns each received byte or typed key into drawing steps, moving a separate write position for
 * each pane. Both paths share one line-advance routine that works on whichever row, column and
 * height it is handed. The steps must be carried out in order, because a glyph is placed before
 * the scroll that moves it up.
 */
#include "session/ChatPanes.h"

namespace session {
namespace {
constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t LineFeed = 0x0A;
constexpr uint8_t Bell = 0x07;
constexpr uint8_t Backspace = 0x08;
constexpr uint8_t Escape = 0x1B;
constexpr uint8_t FirstPrintable = 0x20;
}  // namespace

void ChatPanes::newLine(int& row, int& column, int rows, PaneSteps& steps) {
    column = 0;
    // In the 7-row local pane row 5 becomes 6, but row 6 stays 6 and a scroll is queued instead.
    if (row < rows - 1) {
        ++row;
        return;
    }
    steps.add({PaneStep::Kind::Scroll, row, 0, ' '});
}

PaneSteps ChatPanes::remoteByte(uint8_t byte) {
    PaneSteps steps;
    switch (byte) {
        case CarriageReturn:
            newLine(m_remoteRow, m_remoteColumn, RemoteRows, steps);
            break;
        case LineFeed:
        case Bell:
            break;
        case Backspace:
            if (m_remoteColumn > 0) {
                // Stepping back first blanks the last glyph's cell and leaves the position on it.
                --m_remoteColumn;
                steps.add({PaneStep::Kind::Draw, m_remoteRow, m_remoteColumn, ' '});
            }
            break;
        default:
            steps.add({PaneStep::Kind::Draw, m_remoteRow, m_remoteColumn, byte});
            // A byte at column 79 is drawn there and wraps at once, so between calls the column
            // stays within 0 to 79.
            if (++m_remoteColumn == PaneColumns) {
                newLine(m_remoteRow, m_remoteColumn, RemoteRows, steps);
            }
            break;
    }
    return steps;
}

KeyOutcome ChatPanes::localKey(pc::KeyEntry key) {
    KeyOutcome outcome;
    const uint8_t c = key.character;
    // Keys without a character (and the grey keys' E0h) are not text.
    const bool extended = c == 0 || (c == 0xE0 && key.scanCode != 0);
    if (extended) {
        return outcome;
    }
    if (c == Escape) {
        outcome.exit = true;
    } else if (c == CarriageReturn || c == LineFeed) {
        outcome.send = CarriageReturn;
        newLine(m_localRow, m_localColumn, LocalRows, outcome.pane);
    } else if (c == Backspace) {
        // Sent even at column 0, where the pane erases nothing.
        outcome.send = Backspace;
        if (m_localColumn > 0) {
            --m_localColumn;
            outcome.pane.add({PaneStep::Kind::Draw, m_localRow, m_localColumn, ' '});
        }
    } else if (c >= FirstPrintable) {
        outcome.send = c;
        outcome.pane.add({PaneStep::Kind::Draw, m_localRow, m_localColumn, c});
        // The wrap after column 79 sends nothing.
        if (++m_localColumn == PaneColumns) {
            newLine(m_localRow, m_localColumn, LocalRows, outcome.pane);
        }
    }
    return outcome;
}

}  // namespace session
