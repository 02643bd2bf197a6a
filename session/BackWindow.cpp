/*
 * Runs a modal window over the terminal area: open() stops the live terminal, holds the remote
 * side, builds the view and then loops on the chooser. Each pass yields a command, a paging key or
 * a cancel. The paging state is m_top alone, and drawView() paints the page that starts there.
 * Writing takes a path from a one-step dialog and then repaints the page. closeWindow() puts the
 * terminal back and lets the remote side go before the scope objects in open() end.
 */
#include "session/BackWindow.h"

#include <array>

#include "session/BackFile.h"
#include "session/BackPaging.h"
#include "terminal/TerminalGeometry.h"
#include "ui/Dialog.h"
#include "ui/MainFrame.h"
#include "ui/Pictures.h"

namespace session {
namespace {

constexpr std::array<ui::ListItem, 2> CommandItems{{{460, 1, 5}, {460, 9, 5}}};
// Same order as CommandItems and BackCommand: index 0 is Write with value 1, index 1 is Clear with
// value 2.
constexpr std::array<std::string_view, 2> CommandWords{"Write", "Clear"};
constexpr std::array<uint8_t, 4> CommandHotKeys{'w', 'W', 'c', 'C'};
constexpr std::array<ui::Hotspot, 2> CommandSpots = ui::menuHotspots(CommandItems);

constexpr int PathY = 245;
constexpr int PathColumn = 20;
constexpr std::array<ui::Hotspot, 2> WriteSpots{
    {ui::okHotspot(ui::FinishStep), ui::cancelHotspot(ui::LeaveStep)}};
constexpr ui::StepId PathStep = 1;

const ui::SelectionList& barList() {
    static constexpr ui::SelectionList bar{1, ui::MenuBarItems, ui::MenuBarHotKeys};
    return bar;
}

}  // namespace

BackWindow::BackWindow(const SessionParts& parts, ScrollBack& scrollBack)
    : m_parts(parts),
      m_scrollBack(scrollBack),
      m_editor(parts.toolkit.platform, parts.toolkit.display, parts.toolkit.pointer),
      m_commands{1, CommandItems, CommandHotKeys} {}

void BackWindow::open() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    p.terminal.flushDrawing();
    // This scope and the pointer scope after it last to the end of open(), so both are still in
    // force while closeWindow() repaints.
    const ui::TerminalLiveScope terminalStopped(tk.terminalLive, false);
    const ui::PointerModeScope savedModes(tk.pointer);
    p.lines.holdRemote();
    tk.chooser.markItem(barList(), static_cast<uint16_t>(ui::BarItem::Back));
    {
        ui::PointerHidden hidden(tk.pointer);
        for (size_t i = 0; i < CommandItems.size(); ++i) {
            drawWords(tk.display, CommandItems[i].row, CommandItems[i].column, CommandWords[i],
                      ui::Magenta);
        }
        clearRows(tk.display, terminal::AreaTop, terminal::AreaBottom);
    }
    // Taken after the remote side is held. Paging and the back file both read this built view, not
    // the live screen.
    m_scrollBack.buildView(p.terminal.screen());
    m_top = ViewScreenStart;
    drawView();
    m_commands.selected = static_cast<uint16_t>(BackCommand::Write);
    for (bool running = true; running;) {
        // Set again on every pass, because writeDialog() installs its own hotspot table and
        // switches right-click cancelling off.
        tk.pointer.setHotspotTable(CommandSpots);
        tk.pointer.setHitList(CommandItems);
        tk.pointer.setPassPagingKeys(true);
        tk.pointer.setRightClickCancels(true);
        tk.pointer.setCancelPending(false);
        tk.pointer.showPointer();
        const ui::ChooserResult result =
            tk.chooser.runChooser(m_commands, ui::Orientation::Horizontal);
        tk.pointer.setPassPagingKeys(false);
        uint16_t command = 0;
        // A click on a command word is looked at before the chooser's outcome, and the tag of its
        // spot has to be a BackCommand value.
        if (const auto spot = tk.pointer.dispatchClick()) {
            command = spot->tag;
        } else if (result.outcome == ui::ChooserOutcome::Cancelled) {
            running = false;
        } else if (result.outcome == ui::ChooserOutcome::PagingKey) {
            // With the start line at 700, PgUp from 776 gives 753, 730, 707 and then stays at 700.
            // A scan code that is no paging key leaves the page as it is.
            if (const auto key = backKeyForScan(result.scanCode)) {
                m_top = pageBack(m_top, m_scrollBack.startLine(), *key);
                drawView();
            }
        } else {
            command = m_commands.selected;
        }
        // A cancel or a paging key leaves command at 0, which matches neither case.
        switch (static_cast<BackCommand>(command)) {
            case BackCommand::Write:
                writeDialog();
                break;
            case BackCommand::Clear:
                m_scrollBack.clear();
                // Emptying the ring does not repaint anything, so the view is rebuilt from the
                // screen alone. The top returns to the screen part, since a page higher up would
                // point at lines just emptied.
                m_scrollBack.buildView(p.terminal.screen());
                m_top = ViewScreenStart;
                drawView();
                break;
        }
    }
    tk.chooser.unmarkItem(m_commands, m_commands.selected);
    closeWindow();
}

void BackWindow::drawView() {
    auto& d = m_parts.toolkit.display;
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    clearRows(d, terminal::AreaTop, terminal::AreaBottom);
    d.setPen(ui::Magenta, 0);
    for (int i = 0; i < terminal::ScreenRows; ++i) {
        // There is no range check here: m_top has to lie between the start line and
        // ViewScreenStart, which pageBack() and the resets in open() see to.
        d.drawText(terminal::cellY(i), 0, m_scrollBack.viewLine(m_top + i));
    }
}

void BackWindow::writeDialog() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    // Made afresh from the configured directory at each opening, so a path typed last time is not
    // kept.
    m_path = defaultPath(p.config.field(config::Field::BackfileDirectory), BackFileName);
    {
        ui::PointerHidden hidden(tk.pointer);
        tk.boxes.clearBoxArea();
        ui::drawBoxFrame(tk.display);
        tk.display.drawPicture(192, 19, ui::picture(ui::PictureId::TitleWrite));
        tk.display.drawPicture(189, 50, ui::picture(ui::PictureId::MascotBackFile));
        tk.display.drawPicture(PathY, 19, ui::picture(ui::PictureId::FieldCapLeft));
        tk.display.drawPicture(PathY, 60, ui::picture(ui::PictureId::FieldCapRight));
    }
    tk.boxes.showOkCancelPanel();
    tk.pointer.setHotspotTable(WriteSpots);
    // The single step ends the dialog either way, through the same two step ids that the OK and
    // Cancel spots carry.
    const std::array<ui::DialogStep, 1> steps{{
        {PathStep,
         [&](const ui::Arrival&) {
             return m_editor.editField(ui::FieldKind::UpperText, PathY, PathColumn, PathFieldLength,
                                       ui::Green, m_path) == ui::EditResult::Accepted
                        ? ui::StepOutcome::Accepted
                        : ui::StepOutcome::Cancelled;
         },
         {ui::FinishStep, ui::LeaveStep}},
    }};
    ui::Dialog dialog(tk.pointer, steps);
    if (dialog.run(PathStep) == ui::DialogEnd::Finished) {
        // Asked just before the write; without a callable the answer counts as no. The file gets
        // the whole view from the start line, not just the page in sight.
        const bool answered = p.criticalBoxInstalled && p.criticalBoxInstalled();
        const FileProblem problem = writeBackFile(p.dos, fieldPath(m_path), m_scrollBack, answered);
        // The box is cleared afterwards: error boxes need not keep what
        // lies under them.
        if (const auto box = errorBoxFor(problem)) {
            p.errorBox.showErrorBox(*box, true);
        }
    }
    {
        ui::PointerHidden hidden(tk.pointer);
        tk.boxes.clearBoxArea();
    }
    // Clearing the box area also wiped the view text under it, so the page is painted again from
    // m_top.
    drawView();
    tk.boxes.closeButtonPanel();
    tk.pointer.confinePointerToBar();
    tk.pointer.setRightClickCancels(false);
    tk.pointer.setCancelPending(false);
}

void BackWindow::closeWindow() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    {
        ui::PointerHidden hidden(tk.pointer);
        clearRows(tk.display, terminal::AreaTop, terminal::AreaBottom);
        clearRows(tk.display, ui::SecondLineRow, ui::SecondLineRow + 15);
    }
    tk.chooser.unmarkItem(barList(), static_cast<uint16_t>(ui::BarItem::Back));
    p.terminal.repaintTerminal();
    tk.pointer.confinePointerToBar();
    // Comes last, so the remote side stays held until the terminal is back on the screen.
    p.lines.releaseRemote();
}

}  // namespace session
