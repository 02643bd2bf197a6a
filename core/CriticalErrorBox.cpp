/*
 * Turns a DOS critical error into a question on the screen and the answer into the value DOS gets
 * back in AL. The interrupt entry takes the code from DI and calls ask(), which saves the area
 * under the box, draws it, runs a two-step dialog and puts everything back. Because the error can
 * strike inside any window, the pointer's hotspot table and hit list are kept around the dialog.
 * Installing remembers the vector found on INT 24h so that restoring can return it.
 */
#include "core/CriticalErrorBox.h"

#include <array>

#include "ui/Boxes.h"
#include "ui/Colours.h"
#include "ui/Dialog.h"
#include "ui/Pictures.h"

namespace core {
namespace {

constexpr uint8_t CriticalErrorVector = 0x24;

// Indexed directly by the error code, so the order matters: code 0 is the write-protected disk,
// code 2 the drive not ready, code 12 the general failure.
constexpr std::array<std::string_view, 13> Texts = {
    "Disk is writeprotected", "Unknown diskunit      ", "Drive not ready       ",
    "Unknown command       ", "CRC error in data     ", "Bad data length       ",
    "Seek error            ", "Unknown media type    ", "Sector not found      ",
    "Printer out of Paper  ", "Write fault           ", "Read fault            ",
    "General failure       ",
};
static_assert(Texts[0].size() == CriticalTextLength && Texts[12].size() == CriticalTextLength);

constexpr int TextRow = 243;
constexpr int TextColumn = 19;
constexpr int AnswerRow = 275;
constexpr uint16_t AnswerRetry = 1;
constexpr uint16_t AnswerAbort = 2;
constexpr ui::StepId ChooseStep = 1;
constexpr ui::StepId DecideStep = 2;

constexpr std::array<ui::ListItem, 2> AnswerItems{{{AnswerRow, 20, 5}, {AnswerRow, 28, 5}}};
constexpr std::array<uint8_t, 4> AnswerHotKeys{'r', 'R', 'a', 'A'};
// A click on a word skips the chooser and enters DecideStep directly, carrying the answer as its
// tag.
constexpr std::array<ui::Hotspot, 2> AnswerSpots{{
    ui::hotspotOver(AnswerItems[0], DecideStep, AnswerRetry),
    ui::hotspotOver(AnswerItems[1], DecideStep, AnswerAbort),
}};

void drawWord(ui::Display& display, int y, int column, std::string_view text) {
    display.drawText(y, column, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

// Code 4 gives the CRC text; code 13 and above fall back to entry 12, so no code reads past the
// table.
std::string_view criticalErrorText(uint8_t code) {
    return code < Texts.size() ? Texts[code] : Texts[12];
}

pc::CriticalAnswer CriticalErrorBox::ask(uint8_t code) {
    ui::Toolkit& tk = m_toolkit;
    // Stays false when the area could not be saved; the end of ask() then clears the box area
    // instead of restoring it.
    bool saved = false;
    {
        // The pointer must not be saved with the screen under the box.
        ui::PointerHidden hidden(tk.pointer);
        saved = tk.boxes.saveBoxArea();
        tk.boxes.clearBoxArea();
        ui::drawBoxFrame(tk.display);
        tk.display.drawPicture(192, 19, ui::picture(ui::PictureId::TitleError));
        tk.display.drawPicture(220, 47, ui::picture(ui::PictureId::MascotError));
        tk.display.setPen(ui::LightRed, 0);
        drawWord(tk.display, TextRow, TextColumn, criticalErrorText(code));
        tk.display.setPen(ui::Green, 0);
        drawWord(tk.display, AnswerRow, 20, "Retry");
        drawWord(tk.display, AnswerRow, 28, "Abort");
    }
    // Abort is the starting value, so only a completed choice of Retry can make DOS repeat the
    // operation.
    uint16_t answer = AnswerAbort;
    // The box may come up inside any window: that window's hotspots and
    // hit list are current again afterwards.
    const ui::HotspotTable outerTable = tk.pointer.hotspotTable();
    const std::span<const ui::ListItem> outerList = tk.pointer.hitList();
    // The offset is kept with the hit list, since setHitList() takes both when the outer window's
    // state is put back.
    const uint16_t outerOffset = tk.pointer.hitOffset();
    {
        // The terminal is not fed while the box is up: feeding it could
        // reach the log file, a DOS file call inside this one.
        ui::TerminalLiveScope notLive(tk.terminalLive, false);
        // Retry is selected when the box opens. The list numbers its items as the hotspot tags do,
        // 1 for Retry and 2 for Abort, so both ways of answering give comparable values.
        ui::SelectionList answers{AnswerRetry, AnswerItems, AnswerHotKeys};
        const std::array<ui::DialogStep, 2> steps{{
            {ChooseStep,
             [&](const ui::Arrival&) {
                 tk.pointer.setHotspotTable(AnswerSpots);
                 tk.pointer.setHitList(AnswerItems);
                 const ui::ChooserResult r =
                     tk.chooser.runChooser(answers, ui::Orientation::Horizontal);
                 return r.outcome == ui::ChooserOutcome::Chosen ? ui::StepOutcome::Accepted
                                                                : ui::StepOutcome::Cancelled;
             },
             {DecideStep, ui::LeaveStep}},
            {DecideStep,
             [&](const ui::Arrival& a) {
                 // A click arrives with a tag, which wins; after a keyboard choice there is no
                 // arrival value and the chooser's selection counts.
                 answer = a ? a->tag : answers.selected;
                 return ui::StepOutcome::Accepted;
             },
             {ui::FinishStep, ui::FinishStep}},
        }};
        ui::Dialog dialog(tk.pointer, steps);
        // Esc (and a right click) leave the dialog: that is Abort.
        if (dialog.run(ChooseStep) != ui::DialogEnd::Finished) {
            answer = AnswerAbort;
        }
    }
    tk.pointer.makeTableCurrent(outerTable);
    tk.pointer.setHitList(outerList, outerOffset);
    {
        ui::PointerHidden hidden(tk.pointer);
        if (saved) {
            tk.boxes.restoreBoxArea();
        } else {
            tk.boxes.clearBoxArea();
        }
    }
    return answer == AnswerRetry ? pc::CriticalAnswer::Retry : pc::CriticalAnswer::Fail;
}

// Only the low byte of DI holds the code, so the high byte is masked off before the lookup.
void CriticalErrorBox::onInterrupt(pc::Registers& regs) {
    regs.setAl(static_cast<uint8_t>(ask(static_cast<uint8_t>(regs.di & 0xFF))));
}

void CriticalErrorBox::install(pc::Cpu& cpu) {
    // The vector is saved on the first install only. A second install without a restore between
    // would otherwise save this box's own handler, and restore() could no longer bring back the
    // earlier one.
    if (!m_installed) {
        m_saved = cpu.getVector(CriticalErrorVector);
        m_installed = true;
    }
    cpu.setVector(CriticalErrorVector, [this](pc::Registers& regs) { onInterrupt(regs); });
}

// Does nothing unless installed, so a second call is harmless; clearing the flag lets the next
// install save the vector afresh.
void CriticalErrorBox::restore(pc::Cpu& cpu) {
    if (m_installed) {
        cpu.setVector(CriticalErrorVector, m_saved);
        m_installed = false;
    }
}

}  // namespace core
