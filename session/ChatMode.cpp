/*
 * Runs a two-pane conversation directly on the serial queues, bypassing the terminal's own output.
 * The loop in runChat() moves bytes both ways: received bytes and typed keys go through ChatPanes,
 * which turns them into draw and scroll steps, and carryOut() performs these on the screen. The
 * terminal lends its cursor to the local pane, so its position is saved before the loop and put
 * back before leave() repaints.
 */
#include "session/ChatMode.h"

#include "terminal/TerminalGeometry.h"
#include "ui/Pictures.h"

namespace session {
namespace {

constexpr int RemoteTop = 48;
// Must agree with LocalFirstTerminalRow: 17 rows of 16 pixel lines below RemoteTop give 48 + 17 *
// 16 = 320.
constexpr int LocalTop = 320;
// The local pane is terminal rows 17 to 23; the cursor stands there.
constexpr int LocalFirstTerminalRow = 17;
constexpr int SeparatorTopY = 289;
constexpr int SeparatorBottomY = 318;
constexpr int LabelY = 296;
// The two top pictures: y 0 .. 34, columns 11 .. 25.
constexpr int TopPicturesHeight = 35;
constexpr int TopPicturesColumn = 11;
constexpr int TopPicturesWidth = 15;
constexpr int ReceivedPerPass = 32;

struct PaneGeometry {
    int top;
    int rows;
    uint8_t foreground;
};

constexpr PaneGeometry geometry(Pane pane) {
    return pane == Pane::Remote ? PaneGeometry{RemoteTop, RemoteRows, ui::White}
                                : PaneGeometry{LocalTop, LocalRows, ui::LightGrey};
}

}  // namespace

// The buffer holds the remote pane less one row. scrollPane() uses it for both panes, so the local
// pane must not be the taller one.
ChatMode::ChatMode(const SessionParts& parts, serial::RxQueue& rx, serial::TxQueue& tx)
    : m_parts(parts),
      m_rx(rx),
      m_tx(tx),
      m_scrollBuffer(ui::pictureBytes(ui::BytesPerRow, (RemoteRows - 1) * ui::CellHeight)) {}

void ChatMode::runChat() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    p.terminal.flushDrawing();
    p.terminal.hideCursor();
    const ui::TerminalLiveScope terminalStopped(tk.terminalLive, false);
    drawLayout();
    tk.pointer.showPointer();
    // Each chat starts with blank panes and the local position at its beginning, whatever the last
    // one left.
    m_panes = ChatPanes{};
    // A copy, taken before placeCursor() overwrites the cursor's row and column in the live state.
    const terminal::TerminalState saved = p.terminal.state();
    placeCursor();
    pc::Mouse& mouse = tk.platform.mouse();
    for (;;) {
        if (tk.pointer.mousePresent() && (mouse.state().buttons & pc::MouseButton::Right) != 0) {
            break;
        }
        (void)m_tx.pump();
        const uint32_t ticks = tk.platform.clock().biosTicks();
        p.terminal.blinkStep(ticks);
        // A burst is shown a few bytes a pass, so the key poll's idle
        // sleep does not pace it.
        for (int shown = 0; shown < ReceivedPerPass && m_rx.count() != 0; ++shown) {
            carryOut(m_panes.remoteByte(m_rx.get()), Pane::Remote);
        }
        // With nothing left to send or show, only the cursor's blink (and
        // the online time it draws) changes by time alone.
        const bool work = m_tx.count() != 0 || m_rx.count() != 0;
        // A wait of one tick while either queue holds bytes, since pump() sends at most one byte a
        // pass; otherwise the wait may last until the cursor is due to change.
        tk.platform.quietFor(ticks, work ? 1 : p.terminal.quietTicks(ticks));
        const std::optional<pc::KeyEntry> key = tk.platform.pollKey();
        if (!key) {
            continue;
        }
        const KeyOutcome outcome = m_panes.localKey(*key);
        // Tested before the send, so the key that leaves the chat puts nothing in the transmit
        // queue.
        if (outcome.exit) {
            break;
        }
        if (outcome.send) {
            m_tx.put(*outcome.send);
        }
        if (outcome.pane.count != 0) {
            // The cursor stands in the local pane, so it is taken off before cells there are drawn
            // or moved and set again at the new position. Received bytes need no such step, as
            // they touch the upper pane only.
            p.terminal.hideCursor();
            carryOut(outcome.pane, Pane::Local);
            placeCursor();
        }
    }
    p.terminal.hideCursor();
    // Only the position is restored, and it has to happen before leave() repaints the terminal.
    p.terminal.state().cursorRow = saved.cursorRow;
    p.terminal.state().cursorColumn = saved.cursorColumn;
    tk.pointer.hidePointer();
    leave();
}

void ChatMode::drawLayout() {
    auto& d = m_parts.toolkit.display;
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    clearRows(d, terminal::AreaTop, terminal::AreaBottom);
    d.setPen(ui::Cyan, 0);
    d.fillRect(SeparatorTopY, 0, ui::BytesPerRow, 1);
    d.fillRect(SeparatorBottomY, 0, ui::BytesPerRow, 1);
    drawWords(d, LabelY, 1, "Chat", ui::LightCyan);
    drawWords(d, LabelY, 20, "ESC to Abort", ui::LightCyan);
    drawWords(d, LabelY, 50, "Local", ui::LightCyan);
    drawWords(d, LabelY, 64, "Remote", ui::LightCyan);
    d.drawPicture(299, 47, ui::picture(ui::PictureId::ZigzagIcon));
    d.drawPicture(297, 61, ui::picture(ui::PictureId::ArrowsIcon));
    d.drawPicture(15, 11, ui::picture(ui::PictureId::ZigzagLine));
    d.drawPicture(0, 18, ui::picture(ui::PictureId::MascotOnPhone));
}

void ChatMode::carryOut(const PaneSteps& steps, Pane pane) {
    const PaneGeometry g = geometry(pane);
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    // Steps are carried out in order, because a scroll moves what was drawn before it. Rows count
    // from the pane's top: row 2 of the local pane is drawn at 320 + 16 * 2 = 352.
    for (int i = 0; i < steps.count; ++i) {
        const PaneStep& step = steps.steps[static_cast<size_t>(i)];
        if (step.kind == PaneStep::Kind::Scroll) {
            scrollPane(pane);
        } else {
            m_parts.toolkit.display.drawCell(g.top + ui::CellHeight * step.row, step.column,
                                             step.code, g.foreground, 0);
        }
    }
}

void ChatMode::scrollPane(Pane pane) {
    const PaneGeometry g = geometry(pane);
    auto& d = m_parts.toolkit.display;
    const int height = (g.rows - 1) * ui::CellHeight;
    // Moves every row but the top one up by a cell. In the local pane of seven rows, 96 pixel
    // lines from 336 are saved and drawn at 320, then the row at 416 is blanked. If the save
    // yields nothing, the rows stay put but the last one is still cleared.
    if (const auto rows =
            d.savePicture(g.top + ui::CellHeight, 0, ui::BytesPerRow, height, m_scrollBuffer)) {
        d.drawPicture(g.top, 0, *rows);
    }
    d.setPen(ui::ErasePen);
    d.fillRect(g.top + height, 0, ui::BytesPerRow, ui::CellHeight);
}

void ChatMode::placeCursor() {
    auto& t = m_parts.terminal;
    // Turns a pane row into a terminal row: local row 3 becomes terminal row 20.
    t.state().cursorRow = static_cast<uint16_t>(LocalFirstTerminalRow + m_panes.localRow());
    t.state().cursorColumn = static_cast<uint16_t>(m_panes.localColumn());
    t.restartBlink();
    t.showCursor();
}

void ChatMode::leave() {
    auto& d = m_parts.toolkit.display;
    {
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        d.setPen(ui::ErasePen);
        // The two pictures stand above the terminal area, so clearing that area does not reach
        // them.
        d.fillRect(0, TopPicturesColumn, TopPicturesWidth, TopPicturesHeight);
        clearRows(d, terminal::AreaTop, terminal::AreaBottom);
    }
    m_parts.terminal.repaintTerminal();
}

}  // namespace session
