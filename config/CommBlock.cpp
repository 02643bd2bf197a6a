/*
 * Draws a block of option groups and runs one chooser after another over the caller's option
 * bytes. A group's firstChoice and choiceCount pick its slice of both CommChoices and
 * CommChevronItems. runCommBlock builds the hit list once, then lets runGroup handle one group at
 * a time, moving forward on acceptance, back on cancel, and through applyChoice on a click on a
 * choice. Results are written to the values span and drawn at once by drawHighlight. The pointer's
 * hotspot table must stay the same while the block runs, because the hit list is made from it.
 */
#include "config/CommBlock.h"

#include <algorithm>

#include "config/SetupColours.h"

namespace config {
namespace {

using ui::Orientation;

constexpr uint16_t ChoiceStep = 16;  // pixel rows between the choices of a column

}  // namespace

// Click columns are text columns times 8, so COM1 at column 5, five characters with its blank,
// covers pixels 40 to 80. A choice's index plus 1 is its hotspot tag, so the order here must match
// the firstChoice values in CommGroups.
const std::array<CommChoice, CommChoiceTotal> CommChoices = {{
    // COM Port
    {" COM1", 270, 5, 40, 80},
    {" COM2", 286, 5, 40, 80},
    {" COM3", 302, 5, 40, 80},
    {" COM4", 318, 5, 40, 80},
    // Baud Rate
    {"    300", 270, 15, 120, 176},
    {"   1200", 286, 15, 120, 176},
    {"   2400", 302, 15, 120, 176},
    {"   4800", 318, 15, 120, 176},
    {"   9600", 334, 15, 120, 176},
    {"  19200", 350, 15, 120, 176},
    {"  38400", 366, 15, 120, 176},
    {"  57600", 382, 15, 120, 176},
    {" 115200", 398, 15, 120, 176},
    // Parity
    {"  none", 270, 27, 216, 264},
    {"  even", 286, 27, 216, 264},
    {"   odd", 302, 27, 216, 264},
    {" space", 318, 27, 216, 264},
    {"  mark", 334, 27, 216, 264},
    // Data Bits
    {" 8", 270, 39, 312, 328},
    {" 7", 286, 39, 312, 328},
    // Stop Bits
    {" 1", 350, 39, 312, 328},
    {" 2", 366, 39, 312, 328},
    // Flow Control
    {" XON/XOFF", 270, 49, 392, 464},
    {"  RTS/CTS", 286, 49, 392, 464},
    {"   Both", 302, 49, 392, 464},
    // Local Echo
    {" ON", 366, 49, 392, 416},
    {" OFF", 366, 54, 432, 464},
    // 16550 FIFO
    {" ON", 270, 63, 504, 528},
    {" OFF", 270, 68, 544, 576},
    // Save
    {" ON", 334, 63, 504, 528},
    {" OFF", 334, 68, 544, 576},
}};

// Each item starts one text column inside its choice's click rectangle: for 300 baud, pixels 120
// to 176 are columns 15 to 21, and the item takes 6 columns from 16.
const std::array<ui::ListItem, CommChoiceTotal> CommChevronItems = {{
    {270, 6, 4},  {286, 6, 4},  {302, 6, 4},  {318, 6, 4},                              // COM Port
    {270, 16, 6}, {286, 16, 6}, {302, 16, 6}, {318, 16, 6}, {334, 16, 6},               // Baud Rate
    {350, 16, 6}, {366, 16, 6}, {382, 16, 6}, {398, 16, 6},                             //
    {270, 28, 5}, {286, 28, 5}, {302, 28, 5}, {318, 28, 5}, {334, 28, 5},               // Parity
    {270, 40, 1}, {286, 40, 1},                                                         // Data Bits
    {350, 40, 1}, {366, 40, 1},                                                         // Stop Bits
    {270, 50, 8}, {286, 50, 8}, {302, 50, 8},                                           // Flow Control
    {366, 50, 2}, {366, 55, 3},                                                         // Local Echo
    {270, 64, 2}, {270, 69, 3},                                                         // 16550 FIFO
    {334, 64, 2}, {334, 69, 3},                                                         // Save
}};

// The slices follow without gaps: each firstChoice is the previous one plus its choiceCount, as in
// 4 + 9 = 13 for Parity, and the last slice ends at 31. The first seven groups end at 27, the
// number commChoiceCount returns for them.
const std::array<CommGroup, CommGroupsAll> CommGroups = {{
    {"COM Port", 238, 4, Orientation::Vertical, 0, 4, 270, 5, 6, 4 * ChoiceStep},
    {"Baud Rate", 238, 15, Orientation::Vertical, 4, 9, 270, 15, 8, 9 * ChoiceStep},
    {"Parity", 238, 27, Orientation::Vertical, 13, 5, 270, 27, 7, 5 * ChoiceStep},
    {"Data Bits", 238, 36, Orientation::Vertical, 18, 2, 270, 39, 3, 2 * ChoiceStep},
    {"Stop Bits", 318, 36, Orientation::Vertical, 20, 2, 350, 39, 3, 2 * ChoiceStep},
    {"Flow Control", 238, 48, Orientation::Vertical, 22, 3, 270, 49, 10, 3 * ChoiceStep},
    {"Local Echo", 334, 49, Orientation::Horizontal, 25, 2, 366, 49, 9, ui::CellHeight},
    {"16550 FIFO", 238, 63, Orientation::Horizontal, 27, 2, 270, 63, 9, ui::CellHeight},
    {"Save", 302, 66, Orientation::Horizontal, 29, 2, 334, 63, 9, ui::CellHeight},
}};

std::array<ui::Hotspot, CommChoiceTotal> commBlockHotspots(ui::StepId step) {
    std::array<ui::Hotspot, CommChoiceTotal> spots{};
    for (size_t i = 0; i < CommChoiceTotal; ++i) {
        const CommChoice& c = CommChoices[i];
        // Tags start at 1, so 0 can mark a hotspot that is no choice. COM2, index 1, gets tag 2
        // and pixel rows 286 to 302.
        spots[i] = {c.row,        c.clickLeft, static_cast<uint16_t>(c.row + ui::CellHeight),
                    c.clickRight, step,        static_cast<uint16_t>(i + 1)};
    }
    return spots;
}

CommBlock::CommBlock(ui::Display& display, ui::Pointer& pointer, ui::Chooser& chooser)
    : m_display(display), m_pointer(pointer), m_chooser(chooser) {}

void CommBlock::drawCommBlock(std::span<const uint8_t> values) {
    ui::PointerHidden hidden(m_pointer);
    // A seven-byte span stops before 16550 FIFO and Save, so those are neither drawn nor read.
    const size_t groups = std::min(values.size(), CommGroupsAll);
    for (size_t g = 0; g < groups; ++g) {
        const CommGroup& group = CommGroups[g];
        drawTextIn(m_display, LabelColour, group.labelRow, group.labelColumn, group.label);
        for (uint16_t i = 0; i < group.choiceCount; ++i) {
            const CommChoice& c = CommChoices[group.firstChoice + i];
            drawTextIn(m_display, FieldColour, c.row, c.column, c.text);
        }
        drawHighlight(g, values[g]);
    }
}

void CommBlock::clearCommBlock(size_t groups) {
    ui::PointerHidden hidden(m_pointer);
    m_display.setPen(ui::ErasePen);
    // Rows 238 to 414, from the first label to the last group's right edge.
    const int lastColumn = groups == CommGroupsAll ? 73 : 59;
    // Both edges count as inside, so seven groups clear 56 columns, nine clear 70, and the height
    // is 177 rows.
    m_display.fillRect(238, 4, lastColumn - 4 + 1, 414 - 238 + 1);
}

void CommBlock::drawHighlight(size_t group, uint8_t value) {
    const CommGroup& g = CommGroups[group];
    ui::PointerHidden hidden(m_pointer);
    // The whole area is cleared, so nothing of the chooser's marks stays
    // beside a choice shorter than the area, and the group's words are
    // drawn again in green.
    m_display.setPen(ui::ErasePen);
    m_display.fillRect(g.areaRow, g.areaColumn, g.areaColumns, g.areaRows);
    for (uint16_t i = 0; i < g.choiceCount; ++i) {
        const CommChoice& other = CommChoices[g.firstChoice + i];
        drawTextIn(m_display, FieldColour, other.row, other.column, other.text);
    }
    // A byte of 0 or past the last choice leaves the group drawn without a highlight instead of
    // indexing another group's words.
    if (value < 1 || value > g.choiceCount) {
        return;
    }
    // Baud Rate with value 3 gives index 4 + 3 - 1 = 6, the 2400 entry.
    const CommChoice& c = CommChoices[g.firstChoice + value - 1u];
    std::array<uint8_t, 12> text{};
    text.fill(' ');
    std::copy(c.text.begin(), c.text.end(), text.begin());
    m_display.setPen(ui::opaquePen(ui::LightGreen));
    // One blank beyond the text is drawn with it. The longest texts have 9 characters, so at most
    // 10 of the 12 bytes are used.
    m_display.drawText(c.row, c.column, text.data(), c.text.size() + 1);
}

// Expects a tag the caller has checked with isChoice; tag 0 would wrap round and end in the last
// group. Tag 7 becomes choice 6, passes COM Port (ends at 4), stops in Baud Rate (ends at 13) and
// stores 6 - 4 + 1 = 3.
size_t CommBlock::applyChoice(std::span<uint8_t> values, uint16_t tag) {
    const size_t choice = tag - 1u;
    size_t group = 0;
    while (group + 1 < values.size() &&
           choice >= size_t{CommGroups[group].firstChoice} + CommGroups[group].choiceCount) {
        ++group;
    }
    values[group] = static_cast<uint8_t>(choice - CommGroups[group].firstChoice + 1);
    drawHighlight(group, values[group]);
    return group;
}

void CommBlock::buildHitList(size_t groups, ui::StepId blockStep) {
    // The block's choices first, so each group's chooser finds its own
    // words at its hit offset; then the dialog's other controls, so that a
    // click on them ends the running chooser too.
    m_hitCount = 0;
    const size_t choices = commChoiceCount(groups);
    for (size_t i = 0; i < choices; ++i) {
        const CommChoice& c = CommChoices[i];
        m_hitList[m_hitCount++] = {c.row, static_cast<uint16_t>(c.clickLeft / 8),
                                   static_cast<uint16_t>((c.clickRight - c.clickLeft) / 8)};
    }
    for (const ui::Hotspot& spot : m_pointer.hotspotTable()) {
        // The block's own hotspots are already in the list, in the order the hit offset relies on,
        // so they are skipped here. Nothing is added once all 96 places are taken.
        if (spot.step != blockStep && m_hitCount < m_hitList.size()) {
            m_hitList[m_hitCount++] = hitItemOf(spot);
        }
    }
}

ui::ChooserOutcome CommBlock::runGroup(std::span<uint8_t> values, size_t group) {
    const CommGroup& g = CommGroups[group];
    ui::SelectionList list{values[group], std::span(CommChevronItems).subspan(g.firstChoice, g.choiceCount), {}};
    // An unusable byte starts the chooser at the first choice, and the caller's byte then takes
    // whatever the chooser leaves.
    if (list.selected < 1 || list.selected > g.choiceCount) {
        list.selected = 1;
    }
    m_pointer.setHitList(std::span(m_hitList).first(m_hitCount), g.firstChoice);
    const ui::ChooserResult result = m_chooser.runChooser(list, g.orientation);
    // Stored for every outcome, cancel included; undoing a change is up to the caller, who can
    // drop the working copy.
    values[group] = static_cast<uint8_t>(list.selected);
    drawHighlight(group, values[group]);
    return result.outcome;
}

CommBlockEnd CommBlock::runCommBlock(std::span<uint8_t> values, ui::StepId blockStep,
                                     const ui::Arrival& arrival) {
    // Needs at least seven bytes. Eight are treated as seven, so the FIFO group is not offered
    // without Save.
    const size_t groups = values.size() >= CommGroupsAll ? CommGroupsAll : CommGroupsWithoutFifo;
    values = values.first(groups);
    const size_t choices = commChoiceCount(groups);
    const auto isChoice = [&](const ui::Hotspot& spot) {
        return spot.step == blockStep && spot.tag >= 1 && spot.tag <= choices;
    };
    buildHitList(groups, blockStep);
    size_t group = 0;
    if (arrival && isChoice(*arrival)) {
        group = applyChoice(values, arrival->tag);
    }
    for (;;) {
        const ui::ChooserOutcome outcome = runGroup(values, group);
        const std::optional<ui::Point> click = m_pointer.pendingClick();
        // Cancel wins over a click found at the same time, and the click is dropped so that the
        // next chooser or step does not act on it.
        if (outcome == ui::ChooserOutcome::Cancelled) {
            m_pointer.clearPendingClick();
            if (group == 0) {
                return CommBlockEnd::Back;
            }
            --group;
            continue;
        }
        if (click) {
            const ui::Hotspot* spot = ui::hitTest(m_pointer.hotspotTable(), *click);
            if (spot != nullptr && isChoice(*spot)) {
                // The click is used up before the clicked group's chooser starts; left pending, it
                // would be met again on the next round.
                m_pointer.clearPendingClick();
                group = applyChoice(values, spot->tag);
                continue;
            }
            // The click stays pending only if it lies on a hotspot and also hit the list given to
            // the chooser.
            if (spot != nullptr && m_pointer.hitSelectionList() != 0) {
                return CommBlockEnd::Clicked;
            }
            // A click the chooser passed over; it must not act later.
            m_pointer.clearPendingClick();
        }
        // Reached after a group that was not cancelled and had no usable click; the last group
        // ends the block instead of wrapping round.
        if (++group == groups) {
            return CommBlockEnd::Finished;
        }
    }
}

}  // namespace config
