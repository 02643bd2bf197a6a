// The F-Keys page: the ten macros, each edited through a 50-column window.
// Its save writes KAVRO.KEY.

#include <array>
#include <string>
#include <vector>

#include "config/SetupColours.h"
#include "config/SetupDialog.h"
#include "serial/FlowControl.h"

namespace config {
namespace {

// Text column 11 is pixel column 88 at 8 pixels per character, which is the left edge the hotspots
// below use.
constexpr int MacroColumn = 11;
constexpr int FirstRow = 168;
constexpr int RowStep = 18;
constexpr int MacroWindow = static_cast<int>(ui::MacroWindowColumns);

// Pixel row of macro i, counted from 0: F1 is at 168 and F10 at 168 + 18 * 9 = 330.
constexpr int macroRow(size_t i) { return FirstRow + RowStep * static_cast<int>(i); }

}  // namespace

// Runs the page from drawing to saving. The steps edit a working copy of all ten macros, and only
// a Finished dialog copies it back and writes the file, so a cancelled page leaves the stored
// macros untouched. Either way the page ends in leavePage().
void SetupDialog::openFKeysPage() {
    beginPage(true, ui::PictureId::TitleFKeys);
    MacroSet working = m_parts.macros.all();
    {
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        drawSetupMenuWords();
        m_parts.toolkit.display.drawPicture(105, 54, ui::picture(ui::PictureId::KeyCapFKeys));
        m_parts.toolkit.display.drawPicture(100, 59, ui::picture(ui::PictureId::MascotFKeys));
        for (size_t i = 0; i < MacroCount; ++i) {
            const std::string label = "F" + std::to_string(i + 1);
            drawTextIn(m_parts.toolkit.display, LabelColour, macroRow(i), 4, label);
            drawTextIn(m_parts.toolkit.display, FieldColour, macroRow(i), MacroColumn,
                       std::span(working[i]).first(ui::MacroWindowColumns));
            drawFieldCaps(m_parts.toolkit.display, macroRow(i), MacroColumn, MacroWindow);
        }
    }
    std::vector<ui::Hotspot> table;
    std::vector<ui::DialogStep> steps;
    for (size_t i = 0; i < MacroCount; ++i) {
        const auto step = static_cast<ui::StepId>(i + 1);
        const bool last = i + 1 == MacroCount;
        const auto top = static_cast<uint16_t>(macroRow(i));
        // The last argument, 0, is the tag. A hotspot reaches to top + 17, one row short of the
        // next macro 18 rows down; the last one ends at top + 16.
        table.push_back({top, 88, static_cast<uint16_t>(top + (last ? 16 : 17)), 488, step, 0});
        // Step i + 1 edits macro i. The lambda takes i by value because the loop moves on, and
        // working by reference so that edits land in the copy saved below.
        steps.push_back({step,
                         [this, &working, i](const ui::Arrival&) {
                             const ui::StepOutcome outcome =
                                 editText(ui::FieldKind::Macro, macroRow(i), MacroColumn, working[i]);
                             ui::PointerHidden hidden(m_parts.toolkit.pointer);
                             // editText() does not redraw macro fields, so the start of the macro
                             // is put back in the window here, whatever part of the 256 bytes was
                             // being edited.
                             drawTextIn(m_parts.toolkit.display, FieldColour, macroRow(i),
                                        MacroColumn,
                                        std::span(working[i]).first(ui::MacroWindowColumns));
                             return outcome;
                         },
                         {last ? ui::FinishStep : static_cast<ui::StepId>(i + 2),
                          i == 0 ? ui::LeaveStep : static_cast<ui::StepId>(i)}});
    }
    table.push_back(ui::okHotspot(ui::FinishStep));
    table.push_back(ui::cancelHotspot(ui::LeaveStep));
    m_parts.toolkit.boxes.showOkCancelPanel();
    m_parts.toolkit.pointer.setHotspotTable(table);
    ui::Dialog dialog(m_parts.toolkit.pointer, steps);
    if (dialog.run(1) == ui::DialogEnd::Finished) {
        // The macros in memory are replaced first because saveMacros() formats its content from
        // them.
        m_parts.macros.all() = working;
        // A file that cannot be written leaves the macros in memory updated
        // and the old file whole; the user hears of it.
        const SaveResult saved = m_parts.macros.saveMacros(m_parts.dos, m_parts.macroPath);
        if (!saved && m_parts.hooks.saveFailed) {
            m_parts.hooks.saveFailed(saved);
        }
    }
    leavePage();
}

}  // namespace config
