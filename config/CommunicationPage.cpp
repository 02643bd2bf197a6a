// The Communication page: the four directories, then the nine choice
// groups of the line settings and "Save". A save puts the settings in force
// at once and re-programs the port; the file is written only while "Save"
// is ON.

#include <algorithm>
#include <array>

#include "config/SetupColours.h"
#include "config/SetupDialog.h"
#include "serial/SerialPort.h"

namespace config {
namespace {

// The directory ids must stay consecutive and in row order: the hotspots compute them as Upload +
// i, so index 3 gives 4, Backfile.
enum class CommStep : ui::StepId { Upload = 1, Download, Logfile, Backfile, Block };
constexpr ui::StepId id(CommStep s) { return static_cast<ui::StepId>(s); }

constexpr size_t DirectoryCount = 4;
// Equals the size of each directory field in the record. The four fields lie back to back from
// 0x080, so one 80-byte copy holds them all.
constexpr size_t DirectoryLength = 20;
constexpr int DirectoryColumn = 26;
constexpr std::array<int, DirectoryCount> DirectoryRows = {150, 168, 186, 204};
// Each bottom but the last is one less than the next field's top, 167 against 168, so neighbouring
// fields share no pixel row.
constexpr std::array<int, DirectoryCount> DirectoryHotspotBottoms = {167, 185, 203, 219};
constexpr std::array<std::string_view, DirectoryCount> DirectoryLabels = {
    "Upload Directory", "Download Directory", "Logfile Directory", "Backfile Directory"};
constexpr size_t CommOffset = Field::ComPort.offset;  // CommSettings inside bytes 0x000-0x07F

// Four directories, 31 choices, OK and Cancel make 37 entries, which communicationHotspots fills
// exactly.
constexpr size_t TableSize = DirectoryCount + CommChoiceTotal + 2;

std::array<ui::Hotspot, TableSize> communicationHotspots() {
    std::array<ui::Hotspot, TableSize> table{};
    size_t n = 0;
    for (size_t i = 0; i < DirectoryCount; ++i) {
        // Column 26 times 8 is pixel 208, and 20 characters of 8 pixels end at 368.
        table[n++] = {static_cast<uint16_t>(DirectoryRows[i]), 208,
                      static_cast<uint16_t>(DirectoryHotspotBottoms[i]), 368,
                      static_cast<ui::StepId>(id(CommStep::Upload) + i), 0};
    }
    for (const ui::Hotspot& spot : commBlockHotspots(id(CommStep::Block))) {
        table[n++] = spot;
    }
    table[n++] = ui::okHotspot(ui::FinishStep);
    table[n++] = ui::cancelHotspot(ui::LeaveStep);
    return table;
}

}  // namespace

// Edits go into local copies, so ending the dialog in a way other than Finished keeps the record,
// the save choice and the port set-up as they were.
void SetupDialog::openCommunicationPage() {
    beginPage(true, ui::PictureId::TitleSetup);

    // Working copies: the directories, bytes 0x000-0x07F, and the block's
    // nine option bytes (CommSettings and "Save").
    std::array<uint8_t, DirectoryCount * DirectoryLength> directories{};
    // A view into the record, used again as the target when the page is accepted.
    const auto recordDirectories = m_parts.record.bytes().subspan(Field::UploadDirectory.offset, directories.size());
    std::copy(recordDirectories.begin(), recordDirectories.end(), directories.begin());
    std::array<uint8_t, ActiveSettingsSize> head{};
    std::copy_n(m_parts.record.bytes().begin(), head.size(), head.begin());
    std::array<uint8_t, CommGroupsAll> values{};
    // SaveGroup is 8, both the index of the Save byte and the number of CommSettings bytes before
    // it.
    std::copy_n(head.begin() + CommOffset, SaveGroup, values.begin());
    // The record has no byte for this choice; it is kept in m_saveToDisk between visits to the
    // page.
    values[SaveGroup] = m_saveToDisk ? OptionOn : OptionOff;
    const auto directory = [&](size_t i) { return std::span(directories).subspan(i * DirectoryLength, DirectoryLength); };

    {
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        // Alt-C reaches the page without the menu, so it shows the menu state.
        drawSetupMenuWords();
        const ui::SelectionList setupWords{1, ui::SetupMenuItems, {}};
        m_parts.toolkit.chooser.markItem(setupWords, 1);
        m_parts.toolkit.display.drawPicture(389, 73,
                                            ui::picture(ui::PictureId::MascotCommunication));
        for (size_t i = 0; i < DirectoryCount; ++i) {
            drawTextIn(m_parts.toolkit.display, LabelColour, DirectoryRows[i], 4,
                       DirectoryLabels[i]);
            drawField(DirectoryRows[i], DirectoryColumn, directory(i));
        }
        m_block.drawCommBlock(values);
    }
    m_parts.toolkit.boxes.showOkCancelPanel();
    const std::array<ui::Hotspot, TableSize> table = communicationHotspots();
    // Must be set before the dialog runs, since the block builds its hit list from the pointer's
    // table.
    m_parts.toolkit.pointer.setHotspotTable(table);

    const auto edit = [&](size_t i) {
        return editText(ui::FieldKind::UpperText, DirectoryRows[i], DirectoryColumn, directory(i));
    };
    const auto block = [&](const ui::Arrival& arrival) {
        const CommBlockEnd end = m_block.runCommBlock(values, id(CommStep::Block), arrival);
        // Clicked counts as Accepted too: the click is still pending for the dialog to act on.
        return end == CommBlockEnd::Back ? ui::StepOutcome::Cancelled : ui::StepOutcome::Accepted;
    };
    // Each pair is the step after acceptance, then the step after cancel: cancelling Logfile
    // returns to Download, and cancelling Upload leaves the page.
    const std::array<ui::DialogStep, 5> steps = {{
        {id(CommStep::Upload), [&](const ui::Arrival&) { return edit(0); }, {id(CommStep::Download), ui::LeaveStep}},
        {id(CommStep::Download), [&](const ui::Arrival&) { return edit(1); }, {id(CommStep::Logfile), id(CommStep::Upload)}},
        {id(CommStep::Logfile), [&](const ui::Arrival&) { return edit(2); }, {id(CommStep::Backfile), id(CommStep::Download)}},
        {id(CommStep::Backfile), [&](const ui::Arrival&) { return edit(3); }, {id(CommStep::Block), id(CommStep::Logfile)}},
        {id(CommStep::Block), block, {ui::FinishStep, id(CommStep::Backfile)}},
    }};
    ui::Dialog dialog(m_parts.toolkit.pointer, steps);
    if (dialog.run(id(CommStep::Upload)) == ui::DialogEnd::Finished) {
        m_parts.toolkit.boxes.closeButtonPanel();
        // The option bytes go into head first, at 0x78 to 0x7F, because head is then copied whole
        // over the record's start. Its modem strings are unchanged since they were read.
        std::copy_n(values.begin(), SaveGroup, head.begin() + CommOffset);
        m_saveToDisk = values[SaveGroup] == OptionOn;
        std::copy(head.begin(), head.end(), m_parts.record.bytes().begin());
        std::copy(directories.begin(), directories.end(), recordDirectories.begin());
        if (m_saveToDisk) {
            writeConfig();
        }
        // Reads the updated record, so it must follow the copies above; portSetup in turn takes
        // the line settings from active and only the port tables from the record.
        m_parts.active.copyFrom(m_parts.record);
        m_parts.port.reopenPort(portSetup(m_parts.record, m_parts.active));
    }
    leavePage();
}

}  // namespace config
