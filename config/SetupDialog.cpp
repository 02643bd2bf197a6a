/*
 * Holds what the setup pages share. A page calls beginPage(), draws itself, runs a dialog of
 * numbered steps over its own copy of the data, stores the result if the dialog finished, and
 * calls leavePage(). Pages made only of text fields can leave the dialog to runFields(), while
 * editText() serves as the body of a text step. Since beginPage() holds the remote side and
 * changes pointer settings, every path out of a page has to reach leavePage().
 */
#include "config/SetupDialog.h"

#include <vector>

#include "config/PlaceholderHelp.h"
#include "config/SetupColours.h"
#include "serial/FlowControl.h"

namespace config {

SetupDialog::SetupDialog(const SetupParts& parts)
    : m_parts(parts),
      m_editor(parts.toolkit.platform, parts.toolkit.display, parts.toolkit.pointer),
      m_block(parts.toolkit.display, parts.toolkit.pointer, parts.toolkit.chooser) {}

void SetupDialog::openSetupPage(ui::SetupPage page) {
    switch (page) {
        case ui::SetupPage::Communication:
            openCommunicationPage();
            break;
        case ui::SetupPage::Strings:
            openStringsPage();
            break;
        case ui::SetupPage::FKeys:
            openFKeysPage();
            break;
        case ui::SetupPage::General:
            openGeneralPage();
            break;
        case ui::SetupPage::Protocol:
            openProtocolPage();
            break;
    }
}

// stopTerminal turns the terminal flag off until leavePage(). The guard is kept in a member
// because it has to outlast this function.
void SetupDialog::beginPage(bool stopTerminal, ui::PictureId title) {
    m_parts.toolkit.pointer.setRightClickCancels(true);
    m_parts.toolkit.pointer.setCancelPending(false);
    m_parts.lines.holdRemote();
    if (stopTerminal) {
        m_terminalStopped.emplace(m_parts.toolkit.terminalLive, false);
    }
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    clearWorkArea(m_parts.toolkit.display);
    ui::drawPageFrame(m_parts.toolkit.display);
    m_parts.toolkit.display.drawPicture(80, 4, ui::picture(title));
}

// Undoes beginPage() and gives the screen back to the terminal; used after both OK and Cancel.
void SetupDialog::leavePage() {
    m_parts.toolkit.pointer.setRightClickCancels(false);
    m_parts.toolkit.pointer.setCancelPending(false);
    // The page's tables die with it.
    m_parts.toolkit.pointer.makeTableCurrent({});
    m_parts.toolkit.pointer.setHitList({});
    m_parts.toolkit.boxes.closeButtonPanel();
    {
        // One hidden-pointer scope covers both the clearing and the repaint, and it ends before
        // the menu is closed.
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        clearWorkArea(m_parts.toolkit.display);
        if (m_parts.hooks.repaintTerminal) {
            m_parts.hooks.repaintTerminal();
        }
    }
    // Comes after the repaint, so the flag is restored only once the page is gone from the screen.
    // If the page never stopped the terminal, this does nothing.
    m_terminalStopped.reset();
    // Clears the second line and the chevrons around "Setup", and confines
    // the pointer to the bar again.
    m_parts.menus.closeSecondLineMenu(ui::SetupMenu);
    // Last step, so the remote side stays held until the screen and the menu are back in order.
    m_parts.lines.releaseRemote();
}

void SetupDialog::writeConfig() {
    // The record keeps the new values either way; the user hears of a
    // file that was not written, and the old file stays whole.
    const SaveResult saved = saveConfig(m_parts.dos, m_parts.configPath, m_parts.record);
    if (!saved && m_parts.hooks.saveFailed) {
        m_parts.hooks.saveFailed(saved);
    }
}

// Edits the bytes of field in place and turns the editor's result into a step outcome; anything
// but Accepted counts as Cancelled.
ui::StepOutcome SetupDialog::editText(ui::FieldKind kind, int row, int column, std::span<uint8_t> field) {
    const ui::EditResult result = m_editor.editField(kind, row, column, field.size(), FieldColour, field);
    // A macro is 256 bytes long but shown in a narrower window, so drawing the whole field would
    // run past it; the F-Keys page redraws its own window. The caps are already on screen, hence
    // the false.
    if (kind != ui::FieldKind::Macro) {
        drawField(row, column, field, false);
    }
    return result == ui::EditResult::Accepted ? ui::StepOutcome::Accepted : ui::StepOutcome::Cancelled;
}

void SetupDialog::drawField(int row, int column, std::span<const uint8_t> field, bool caps) {
    ui::PointerHidden hidden(m_parts.toolkit.pointer);
    drawTextIn(m_parts.toolkit.display, FieldColour, row, column, field);
    if (caps) {
        drawFieldCaps(m_parts.toolkit.display, row, column, static_cast<int>(field.size()));
    }
}

void SetupDialog::drawSetupMenuWords() { m_parts.menus.drawSecondLineMenu(ui::SetupMenu); }

// Turns a list of fields into a dialog: field i becomes step i + 1, linked to its neighbours. It
// returns how the dialog ended and saves nothing itself. The list must not be empty, because the
// dialog starts at step 1.
ui::DialogEnd SetupDialog::runFields(std::span<const PageField> fields) {
    std::vector<ui::Hotspot> table;
    std::vector<ui::DialogStep> steps;
    for (size_t i = 0; i < fields.size(); ++i) {
        const PageField& f = fields[i];
        drawField(f.row, f.column, f.text);
        const auto step = static_cast<ui::StepId>(i + 1);
        // Columns become pixels at 8 per character: a field of 10 characters at column 26 spans
        // 208 to 288.
        table.push_back({static_cast<uint16_t>(f.row), static_cast<uint16_t>(8 * f.column), f.hotspotBottom,
                         static_cast<uint16_t>(8 * (f.column + static_cast<int>(f.text.size()))), step, 0});
        // With ten fields, step 10 leads on to the finish step, and going back from step 1 leaves
        // the page.
        const ui::StepId next = i + 1 == fields.size() ? ui::FinishStep : static_cast<ui::StepId>(i + 2);
        const ui::StepId previous = i == 0 ? ui::LeaveStep : static_cast<ui::StepId>(i);
        // The lambda refers to the caller's PageField, so the array behind fields must live until
        // run() returns.
        steps.push_back(
            {step,
             [this, &f](const ui::Arrival&) {
                 if (f.placeholderHelp)
                     showPlaceholderHelp(m_parts.toolkit.display, m_parts.toolkit.pointer);
                 const ui::StepOutcome outcome = editText(f.kind, f.row, f.column, f.text);
                 // Removed whether the edit was accepted or cancelled, so the box is visible only
                 // while its field is being edited.
                 if (f.placeholderHelp)
                     hidePlaceholderHelp(m_parts.toolkit.display, m_parts.toolkit.pointer);
                 return outcome;
             },
             {next, previous}});
    }
    table.push_back(ui::okHotspot(ui::FinishStep));
    table.push_back(ui::cancelHotspot(ui::LeaveStep));
    m_parts.toolkit.boxes.showOkCancelPanel();
    m_parts.toolkit.pointer.setHotspotTable(table);
    ui::Dialog dialog(m_parts.toolkit.pointer, steps);
    return dialog.run(1);
}

}  // namespace config
