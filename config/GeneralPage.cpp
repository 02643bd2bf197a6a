// The General page: "Sound", and the I/O address and IRQ of each COM port.
// Its save always writes the file; new addresses and IRQs take effect when
// the port is next re-programmed.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "config/SetupColours.h"
#include "config/SetupDialog.h"
#include "ui/TextUtil.h"

namespace config {
namespace {

constexpr int PortCount = 4;
constexpr std::array<int, PortCount> ComRows = {254, 286, 318, 350};
constexpr int PortColumn = 15;
constexpr int IrqColumn = 30;
constexpr int SoundRow = 168;
// Sound is step 1, so COM1 has steps 2 and 3, and COM4 has steps 8 and 9.
constexpr ui::StepId SoundStep = 1;
// Steps 2.. alternate port and IRQ of COM1..COM4.
constexpr ui::StepId portStep(int n) { return static_cast<ui::StepId>(2 + 2 * n); }
constexpr ui::StepId irqStep(int n) { return static_cast<ui::StepId>(3 + 2 * n); }

// Each item starts one column after its word in SoundColumns, past the leading blank, and its
// length counts only the letters: 2 for ON, 3 for OFF.
constexpr std::array<ui::ListItem, 2> SoundItems = {{{SoundRow, 53, 2}, {SoundRow, 58, 3}}};
constexpr std::array<std::string_view, 2> SoundWords = {" ON", " OFF"};
constexpr std::array<uint16_t, 2> SoundColumns = {52, 57};

using HexText = std::array<uint8_t, 4>;

// A blank left between digits counts as 0.
uint16_t parseHexText(HexText text) {
    // For example "3 F8" is read as 30F8h. The text is passed by value, so the caller's digits
    // keep their blank.
    std::replace(text.begin(), text.end(), uint8_t{' '}, uint8_t{'0'});
    return ui::parseHex4(text.data());
}

}  // namespace

// Works on local copies: one sound value and four hex digits for each port and IRQ. The steps
// change only these, and the record is updated and written after the dialog finishes, so
// cancelling needs no undo.
void SetupDialog::openGeneralPage() {
    beginPage(true, ui::PictureId::TitleSetup);
    // Any stored value other than OptionOff is treated as on.
    uint8_t sound = m_parts.record.option(Field::Sound) == OptionOff ? OptionOff : OptionOn;
    std::array<HexText, PortCount> ports{};
    std::array<HexText, PortCount> irqs{};
    for (int n = 0; n < PortCount; ++n) {
        ui::formatHex4(m_parts.record.portAddress(n), ports[n].data());
        ui::formatHex4(m_parts.record.irq(n), irqs[n].data());
    }
    // The page shows and edits only the last of the four digits: IRQ 5 is held as "0005" and
    // appears as "5". The span points into irqs, so an edit changes that array directly.
    const auto irqDigit = [&](int n) { return std::span(irqs[n]).last(1); };

    const auto drawSound = [&] {
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        m_parts.toolkit.display.setPen(ui::keepOnlyPen(ui::Green));
        // Nine columns from 52 reach column 60, which covers both words, so the mark on the
        // earlier choice goes before the new one is drawn.
        m_parts.toolkit.display.fillRect(SoundRow, 52, 9, 16);
        const size_t i = sound == OptionOn ? 0 : 1;
        std::string text(SoundWords[i]);
        text += ' ';
        drawTextIn(m_parts.toolkit.display, 10, SoundRow, SoundColumns[i], text);
    };
    {
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        drawTextIn(m_parts.toolkit.display, LabelColour, 222, 15, "Port");
        drawTextIn(m_parts.toolkit.display, LabelColour, 222, 25, "IRQ (2 - 7)");
        drawTextIn(m_parts.toolkit.display, LabelColour, SoundRow, 44, "Sound");
        for (size_t i = 0; i < SoundWords.size(); ++i) {
            drawTextIn(m_parts.toolkit.display, FieldColour, SoundRow, SoundColumns[i],
                       SoundWords[i]);
        }
        for (int n = 0; n < PortCount; ++n) {
            // The array has no terminating zero, which is why the length 4 is given explicitly
            // below.
            const char name[] = {'C', 'O', 'M', static_cast<char>('1' + n)};
            drawTextIn(m_parts.toolkit.display, LabelColour, ComRows[n], 4,
                       std::string_view(name, 4));
            drawField(ComRows[n], PortColumn, ports[n]);
            drawField(ComRows[n], IrqColumn, irqDigit(n));
        }
    }
    drawSound();

    std::vector<ui::Hotspot> table;
    for (size_t i = 0; i < SoundWords.size(); ++i) {
        // Both words lead to the same step; the tag, 1 for ON and 2 for OFF, tells chooseSound
        // which one was clicked.
        table.push_back(ui::hotspotOver(
            {SoundRow, SoundColumns[i], static_cast<uint16_t>(SoundWords[i].size())}, SoundStep,
            static_cast<uint16_t>(i + 1)));
    }
    for (int n = 0; n < PortCount; ++n) {
        table.push_back(ui::hotspotOver(
            {static_cast<uint16_t>(ComRows[n]), PortColumn, static_cast<uint16_t>(ports[n].size())},
            portStep(n)));
        table.push_back(ui::hotspotOver({static_cast<uint16_t>(ComRows[n]), IrqColumn,
                                         static_cast<uint16_t>(irqDigit(n).size())},
                                        irqStep(n)));
    }
    table.push_back(ui::okHotspot(ui::FinishStep));
    table.push_back(ui::cancelHotspot(ui::LeaveStep));
    // Built from the finished table, so it has one entry for each hotspot, OK and Cancel included,
    // in the same order.
    std::vector<ui::ListItem> hitList;
    for (const ui::Hotspot& spot : table) {
        hitList.push_back(hitItemOf(spot));
    }
    m_parts.toolkit.boxes.showOkCancelPanel();
    m_parts.toolkit.pointer.setHotspotTable(table);

    const auto chooseSound = [&](const ui::Arrival& arrival) {
        // Arriving by a click on one of the words selects that word before the chooser opens.
        // Arriving any other way keeps the current value.
        if (arrival && arrival->step == SoundStep && (arrival->tag == 1 || arrival->tag == 2)) {
            sound = arrival->tag == 1 ? OptionOn : OptionOff;
            drawSound();
        }
        // The list starts on the current sound value, and its selection is read straight back into
        // sound, so list values and option values have to be the same numbers.
        ui::SelectionList list{sound, SoundItems, {}};
        m_parts.toolkit.pointer.setHitList(hitList, 0);
        const ui::ChooserResult result =
            m_parts.toolkit.chooser.runChooser(list, ui::Orientation::Horizontal);
        sound = static_cast<uint8_t>(list.selected);
        drawSound();
        // The selection has already been taken over and drawn at this point, but a cancelled
        // dialog never copies it to the record.
        if (result.outcome == ui::ChooserOutcome::Cancelled) {
            m_parts.toolkit.pointer.clearPendingClick();
            return ui::StepOutcome::Cancelled;
        }
        // Only a click for which hitSelectionList() gives 0 is dropped; any other pending click is
        // still set when the step returns.
        if (m_parts.toolkit.pointer.pendingClick() &&
            m_parts.toolkit.pointer.hitSelectionList() == 0) {
            m_parts.toolkit.pointer.clearPendingClick();
        }
        return ui::StepOutcome::Accepted;
    };
    // The two steps in braces are the next and the previous one. The chain runs Sound, COM1 port,
    // COM1 IRQ, COM2 port and so on; going back from Sound leaves the page.
    std::vector<ui::DialogStep> steps = {{SoundStep, chooseSound, {portStep(0), ui::LeaveStep}}};
    for (int n = 0; n < PortCount; ++n) {
        // The IRQ of COM4 has no port after it, so it leads to the finish step.
        const ui::StepId afterIrq = n + 1 == PortCount ? ui::FinishStep : portStep(n + 1);
        // n is captured by value because each lambda runs after the loop has ended; the arrays are
        // captured by reference and outlive the dialog.
        steps.push_back({portStep(n),
                         [&, n](const ui::Arrival&) {
                             return editText(ui::FieldKind::HexNumber, ComRows[n], PortColumn, ports[n]);
                         },
                         {irqStep(n), n == 0 ? SoundStep : irqStep(n - 1)}});
        steps.push_back({irqStep(n),
                         [&, n](const ui::Arrival&) {
                             return editText(ui::FieldKind::IrqDigit, ComRows[n], IrqColumn, irqDigit(n));
                         },
                         {afterIrq, portStep(n)}});
    }
    ui::Dialog dialog(m_parts.toolkit.pointer, steps);
    if (dialog.run(SoundStep) == ui::DialogEnd::Finished) {
        m_parts.record.setOption(Field::Sound, sound);
        for (int n = 0; n < PortCount; ++n) {
            HexText irq = irqs[n];
            // Only the last digit could be edited, so the other three are forced to 0 before
            // parsing: "0007" gives 7, and a blank digit gives 0.
            std::fill_n(irq.begin(), 3, uint8_t{'0'});
            m_parts.record.setIrq(n, static_cast<uint8_t>(parseHexText(irq)));
            m_parts.record.setPortAddress(n, parseHexText(ports[n]));
        }
        writeConfig();
    }
    leavePage();
}

}  // namespace config
