/*
 * Switches logging on or off with a single command, depending on whether a log is open. The remote
 * side is held and the terminal stopped while the box is up, and both branches end in the same
 * clean-up. The path field outlives the command, so the closing notice can show the name under
 * which the log was opened.
 */
#include "session/LogDialog.h"

#include <array>

#include "session/TerminalMenuLine.h"
#include "terminal/TerminalGeometry.h"
#include "ui/Delay.h"
#include "ui/Dialog.h"
#include "ui/Pictures.h"

namespace session {
namespace {

constexpr int PathY = 245;
constexpr int ClosingY = 272;
constexpr ui::StepId PathStep = 1;
constexpr std::array<ui::Hotspot, 2> LogSpots{
    {ui::okHotspot(ui::FinishStep), ui::cancelHotspot(ui::LeaveStep)}};

}  // namespace

LogDialog::LogDialog(const SessionParts& parts, LogFile& log, ui::HandsetIndicator& handset)
    : m_parts(parts),
      m_log(log),
      m_handset(handset),
      m_editor(parts.toolkit.platform, parts.toolkit.display, parts.toolkit.pointer) {}

void LogDialog::runLogCommand() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    p.terminal.flushDrawing();
    const ui::PointerModeScope savedModes(tk.pointer);
    tk.pointer.setRightClickCancels(true);
    {
        // This scope covers the inner block only, so it ends before the remote side is released.
        const ui::TerminalLiveScope terminalStopped(tk.terminalLive, false);
        p.lines.holdRemote();
        p.terminal.hideCursor();
        // With a log open, the field still holds the name in use, which closeLog displays, so it
        // must not be reset. With none open, the default replaces whatever an earlier cancelled or
        // failed attempt left there.
        if (!m_log.isOpen()) {
            m_path = defaultPath(p.config.field(config::Field::LogfileDirectory), LogFileName);
        }
        p.menus.drawSecondLineMenu(TerminalMenu);
        tk.chooser.markItem(TerminalMenuList, static_cast<uint16_t>(TerminalItem::Logfile));
        if (m_log.isOpen()) {
            closeLog();
        } else {
            openDialog();
        }
        closeDialog();
    }
    p.lines.releaseRemote();
    tk.pointer.setCancelPending(false);
}

void LogDialog::drawBox() {
    auto& d = m_parts.toolkit.display;
    m_parts.toolkit.boxes.clearBoxArea();
    ui::drawBoxFrame(d);
    d.drawPicture(192, 19, ui::picture(ui::PictureId::TitleLogfile));
    d.drawPicture(177, 45, ui::picture(ui::PictureId::MascotLogFile));
}

void LogDialog::openDialog() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    {
        ui::PointerHidden hidden(tk.pointer);
        drawBox();
        tk.display.drawPicture(247, 19, ui::picture(ui::PictureId::FieldCapLeft));
        tk.display.drawPicture(247, 60, ui::picture(ui::PictureId::FieldCapRight));
    }
    tk.boxes.showOkCancelPanel();
    tk.pointer.setHotspotTable(LogSpots);
    // The one step edits m_path in place. Accepting leads to FinishStep and cancelling to
    // LeaveStep, the same two targets the OK and Cancel hotspots use.
    const std::array<ui::DialogStep, 1> steps{{
        {PathStep,
         [&](const ui::Arrival&) {
             return m_editor.editField(ui::FieldKind::UpperText, PathY, 20, PathFieldLength,
                                       ui::Green, m_path) == ui::EditResult::Accepted
                        ? ui::StepOutcome::Accepted
                        : ui::StepOutcome::Cancelled;
         },
         {ui::FinishStep, ui::LeaveStep}},
    }};
    ui::Dialog dialog(tk.pointer, steps);
    if (dialog.run(PathStep) != ui::DialogEnd::Finished) {
        return;
    }
    // The box area is cleared afterwards, so an error box need not keep
    // what lies under it.
    if (const auto box = errorBoxFor(m_log.open(fieldPath(m_path)))) {
        p.errorBox.showErrorBox(*box, true);
    }
}

void LogDialog::closeLog() {
    auto& tk = m_parts.toolkit;
    {
        ui::PointerHidden hidden(tk.pointer);
        drawBox();
        tk.display.setPen(ui::Green, 0);
        tk.display.drawText(PathY, 19, m_path);
        drawWords(tk.display, ClosingY, 19, "Closing ...", ui::Cyan);
    }
    // The notice is drawn before this call because closing also writes the bytes still buffered.
    m_log.close();
    tk.pointer.showPointer();
    // A key ends the pause early (and stays for the terminal).
    (void)ui::Delay(tk.platform).delayOrKey(ClosingPauseUnits);
    tk.pointer.hidePointer();
    // LogFile turns the indicator off itself only after a failed write, so an ordinary close needs
    // it done here.
    m_handset.setState(ui::HandsetState::Off);
    m_handset.stepHandsetIndicator(tk.display);
}

void LogDialog::closeDialog() {
    auto& p = m_parts;
    auto& tk = p.toolkit;
    {
        ui::PointerHidden hidden(tk.pointer);
        // The area has to be cleared before the terminal is repainted, or the restored cells would
        // be wiped again.
        tk.boxes.clearBoxArea();
    }
    // The terminal cells under the box come back (the box covers terminal
    // rows 8 to 15, columns 17 to 62; the rest of the area is unchanged).
    p.terminal.repaintTerminal();
    p.menus.closeSecondLineMenu(TerminalMenu);
    p.terminal.showCursor();
    tk.boxes.closeButtonPanel();
    tk.pointer.confinePointerToBar();
}

}  // namespace session
