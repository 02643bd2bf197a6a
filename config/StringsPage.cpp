// The Strings page: the four modem strings and the connect and busy
// strings the dialer matches. Its save always writes the file.

#include <algorithm>
#include <array>

#include "config/SetupColours.h"
#include "config/SetupDialog.h"

namespace config {
namespace {

// Left edge shared by all twelve text fields; the labels start further left, at column 4.
constexpr int FieldColumn = 26;
constexpr size_t ResultStringsBytes = 8 * ResultStringSize;  // connect then busy, contiguous

struct Label {
    int row;
    std::string_view text;
};
// Only the first row of a group has a label: "Connect Strings" at 236 stands for the four fields
// from 236 to 290, "Busy Strings" at 324 for those from 324 to 378.
constexpr std::array<Label, 6> Labels = {{{150, "Modem Init String"},
                                          {168, "Modem Hangup String"},
                                          {186, "Auto Answer String"},
                                          {204, "Dial String"},
                                          {236, "Connect Strings"},
                                          {324, "Busy Strings"}}};

}  // namespace

// The strings lie in two stretches of the record, so the page works on two copies, head and
// results. Only a Finished end copies them back; any other end drops them.
void SetupDialog::openStringsPage() {
    beginPage(true, ui::PictureId::TitleStrings);
    std::array<uint8_t, ActiveSettingsSize> head{};
    std::copy_n(m_parts.record.bytes().begin(), head.size(), head.begin());
    std::array<uint8_t, ResultStringsBytes> results{};
    // A view into the record, not a copy: the source here and the destination when the page is
    // saved.
    const auto recordResults = m_parts.record.bytes().subspan(Field::ConnectStrings.offset, results.size());
    std::copy(recordResults.begin(), recordResults.end(), results.begin());

    // The field offsets count from the start of the record and fit unchanged, because head begins
    // at byte 0.
    const auto headField = [&](const ConfigField& f) { return std::span(head).subspan(f.offset, f.size); };
    const auto result = [&](size_t n) { return std::span(results).subspan(n * ResultStringSize, ResultStringSize); };
    const auto row = [](int top) { return static_cast<uint16_t>(top); };
    // Rows in a group stand 18 apart, so top + 17 reaches up to the next field: 150 to 167, then
    // 168. The last of a group ends at top + 15, as 204 to 219.
    const std::array<PageField, 12> fields = {{
        {150, FieldColumn, ui::FieldKind::Text, headField(Field::ModemInit), row(150 + 17)},
        {168, FieldColumn, ui::FieldKind::Text, headField(Field::ModemHangup), row(168 + 17)},
        {186, FieldColumn, ui::FieldKind::Text, headField(Field::AutoAnswer), row(186 + 17)},
        {204, FieldColumn, ui::FieldKind::Text, headField(Field::DialString), row(204 + 15)},
        {236, FieldColumn, ui::FieldKind::Text, result(0), row(236 + 17)},
        {254, FieldColumn, ui::FieldKind::Text, result(1), row(254 + 17)},
        {272, FieldColumn, ui::FieldKind::Text, result(2), row(272 + 17)},
        {290, FieldColumn, ui::FieldKind::Text, result(3), row(290 + 15)},
        {324, FieldColumn, ui::FieldKind::Text, result(4), row(324 + 17)},
        {342, FieldColumn, ui::FieldKind::Text, result(5), row(342 + 17)},
        {360, FieldColumn, ui::FieldKind::Text, result(6), row(360 + 17)},
        {378, FieldColumn, ui::FieldKind::Text, result(7), row(378 + 15)},
    }};
    {
        // The block ends the hiding before runFields() starts, where the fields can be clicked.
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        m_parts.toolkit.display.drawPicture(375, 68, ui::picture(ui::PictureId::MascotStrings));
        for (const Label& label : Labels) {
            drawTextIn(m_parts.toolkit.display, LabelColour, label.row, 4, label.text);
        }
    }
    if (runFields(fields) == ui::DialogEnd::Finished) {
        m_parts.toolkit.pointer.confinePointerToBar();
        // The whole head goes back, not just the four strings; bytes no field covers return as
        // they were read at opening.
        std::copy(head.begin(), head.end(), m_parts.record.bytes().begin());
        std::copy(results.begin(), results.end(), recordResults.begin());
        writeConfig();
    }
    leavePage();
}

}  // namespace config
