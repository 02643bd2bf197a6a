// The Protocol page: name, directory, command templates and autostart
// string of the two external protocols. Its save always writes the file and
// rebuilds the autostart patterns.

#include <algorithm>
#include <array>

#include "config/SetupColours.h"
#include "config/SetupDialog.h"

namespace config {
namespace {

constexpr int FieldColumn = 26;
// Size of one protocol's block; the field offsets used below count from the start of such a block.
constexpr size_t ProtocolBytes = 155;
// The Name field, for example, is at row 182 for the first protocol and 310 for the second.
constexpr int SecondBlockOffset = 128;  // rows between the two protocols' fields

struct Label {
    int row;
    std::string_view text;
};
constexpr std::array<std::string_view, 2> Headings = {"Protocol 1", "Protocol 2"};
constexpr int HeadingRow = 150;
constexpr std::array<Label, 5> Labels = {{{182, "Name"},
                                          {198, "Directory"},
                                          {214, "Command UL"},
                                          {230, "Command DL"},
                                          {246, "Autostart String"}}};

// One editable field of a protocol: its row in the first block, its place within the 155 bytes,
// how it is edited, and whether the placeholder box is shown meanwhile.
struct ProtocolFieldRow {
    int row;
    ConfigField field;
    ui::FieldKind kind;
    bool help;
};
constexpr std::array<ProtocolFieldRow, 5> FieldRows = {{
    {182, ProtocolField::Name, ui::FieldKind::Text, false},
    {198, ProtocolField::Directory, ui::FieldKind::UpperText, false},
    {214, ProtocolField::CommandUpload, ui::FieldKind::Text, true},
    {230, ProtocolField::CommandDownload, ui::FieldKind::Text, true},
    {246, ProtocolField::Autostart, ui::FieldKind::Text, false},
}};

}  // namespace

// Copies both protocol blocks out of the record, lets runFields() edit the copy, and puts it back
// only when the dialog finishes. Cancelling therefore changes neither the record nor the file.
void SetupDialog::openProtocolPage() {
    // No chooser runs on this page, so the terminal flag stays as it is.
    beginPage(false, ui::PictureId::TitleExternal);
    std::array<uint8_t, 2 * ProtocolBytes> protocols{};
    // A view into the record, used both to read the blocks here and to write them back later. It
    // spans 310 bytes from Protocol1, so the second block must follow the first directly.
    const auto recordProtocols = m_parts.record.bytes().subspan(Field::Protocol1.offset, protocols.size());
    std::copy(recordProtocols.begin(), recordProtocols.end(), protocols.begin());

    std::array<PageField, 10> fields{};
    for (size_t p = 0; p < 2; ++p) {
        for (size_t i = 0; i < FieldRows.size(); ++i) {
            const ProtocolFieldRow& r = FieldRows[i];
            const int row = r.row + static_cast<int>(p) * SecondBlockOffset;
            // The five fields of protocol 1 come first, then those of protocol 2, which is also
            // the order of the steps. Directory of protocol 2 is entry 1 * 5 + 1 = 6, and its text
            // starts 155 bytes further on than that of protocol 1. Each text is a view into
            // protocols, so edits go straight to the copy.
            fields[p * FieldRows.size() + i] = {
                row, FieldColumn, r.kind,
                std::span(protocols).subspan(p * ProtocolBytes + r.field.offset, r.field.size),
                static_cast<uint16_t>(row + 16), r.help};
        }
    }
    {
        // Only pictures and labels are drawn here; runFields() draws the field contents.
        ui::PointerHidden hidden(m_parts.toolkit.pointer);
        m_parts.toolkit.display.drawPicture(80, 27, ui::picture(ui::PictureId::TitleProtocol));
        m_parts.toolkit.display.drawPicture(380, 69, ui::picture(ui::PictureId::MascotProtocol));
        for (int p = 0; p < 2; ++p) {
            const int offset = p * SecondBlockOffset;
            drawTextIn(m_parts.toolkit.display, LabelColour, HeadingRow + offset, 4,
                       Headings[static_cast<size_t>(p)]);
            for (const Label& label : Labels) {
                drawTextIn(m_parts.toolkit.display, LabelColour, label.row + offset, 4, label.text);
            }
        }
    }
    if (runFields(fields) == ui::DialogEnd::Finished) {
        // The record has to be updated before writeConfig(), which saves from it. The patterns are
        // rebuilt last, and also when the file could not be written, since the record holds the
        // new values anyway.
        std::copy(protocols.begin(), protocols.end(), recordProtocols.begin());
        writeConfig();
        if (m_parts.hooks.buildMatchStrings) {
            m_parts.hooks.buildMatchStrings();
        }
    }
    leavePage();
}

}  // namespace config
