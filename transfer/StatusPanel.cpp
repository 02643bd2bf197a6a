/*
 * Draws the panel's frame and labels once, then overwrites single values in place as a transfer
 * goes on. The value methods turn numbers into text and pass it to drawValue, which sets the pen
 * and draws. Nothing is erased between updates, so numbers and results keep a fixed width and
 * cover the text before them. draw() wipes the values as well, so it belongs before the first of
 * them.
 */
#include "transfer/StatusPanel.h"

#include <algorithm>
#include <array>

#include "ui/Boxes.h"
#include "ui/TextUtil.h"

namespace transfer {

namespace {

using ui::Cyan;
using ui::Green;
using ui::LightMagenta;
using ui::LightRed;

// The area cleared runs from column 43 to 76 and from row 150 to 349.
constexpr int PanelCol = 43;
constexpr int PanelTop = 150;
constexpr int PanelColumns = 34;
constexpr int PanelRows = 200;
constexpr int LabelCol = 44;
constexpr int ResultCol = 59;
// The Error row's width inside the frame: a result is at most this long.
constexpr size_t ResultColumns = 18;

struct Label {
    int row;
    std::string_view text;
};

constexpr std::array<Label, 8> Labels = {{
    {PanelRow::Protocol, "Protocol"},
    {PanelRow::File, "File"},
    {PanelRow::TimeTotal, "Time total"},
    {PanelRow::TimeElapsed, "Time elapsed"},
    {PanelRow::BytesTotal, "Bytes total"},
    {PanelRow::BytesSent, "Bytes sent"},
    {PanelRow::CpsRate, "CPS Rate"},
    {PanelRow::Error, "Error"},
}};

// A view without a copy; the text must outlive the drawing call.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

void StatusPanel::draw() {
    m_display.setPen(ui::ErasePen);
    m_display.fillRect(PanelTop, PanelCol, PanelColumns, PanelRows);
    ui::drawStatusPanelFrame(m_display);
    m_display.setPen(Cyan, 0);
    for (const Label& label : Labels) {
        m_display.drawText(label.row, LabelCol, bytesOf(label.text));
    }
}

void StatusPanel::showProtocolName(std::span<const uint8_t> name) {
    drawValue(PanelRow::Protocol, 58, Green, name);
}

void StatusPanel::showFileName(std::span<const uint8_t> name) {
    drawValue(PanelRow::File, 59, Green, name);
}

// formatDecimal5 gives five digits, of which the last two are used. 3725 seconds show as 01:02:05,
// and the largest value, 65535, as 18:12:15, so two digits are enough for the hours.
void StatusPanel::showTime(int row, uint16_t seconds) {
    std::array<uint8_t, 8> text{};
    std::array<uint8_t, 5> digits{};
    ui::formatDecimal5(static_cast<uint16_t>(seconds / 3600), digits.data());
    text[0] = digits[3];
    text[1] = digits[4];
    text[2] = ':';
    ui::formatDecimal5(static_cast<uint16_t>(seconds / 60 % 60), digits.data());
    text[3] = digits[3];
    text[4] = digits[4];
    text[5] = ':';
    ui::formatDecimal5(static_cast<uint16_t>(seconds % 60), digits.data());
    text[6] = digits[3];
    text[7] = digits[4];
    drawValue(row, 60, LightMagenta, text);
}

void StatusPanel::showBytes(int row, uint32_t bytes) {
    // The formatter takes the 32-bit count as a high and a low word: 100000 is passed as 1 and
    // 34464.
    std::array<uint8_t, 14> digits = ui::formatDecimal14(static_cast<uint16_t>(bytes >> 16),
                                                         static_cast<uint16_t>(bytes & 0xFFFF));
    ui::blankLeadingZeros(digits.data(), digits.size());
    // Nine digits hold counts up to 999,999,999; 1234567 is drawn with two blanks before it.
    drawValue(row, 59, LightMagenta, std::span<const uint8_t>(digits).last(9));
}

void StatusPanel::showCps(uint16_t cps) {
    std::array<uint8_t, 5> digits{};
    ui::formatDecimal5(cps, digits.data());
    ui::blankLeadingZeros(digits.data(), digits.size());
    drawValue(PanelRow::CpsRate, 63, LightMagenta, digits);
}

void StatusPanel::showResult(std::string_view text) {
    std::array<uint8_t, ResultColumns> padded{};
    padded.fill(' ');
    // The 20-character fixed texts lose only trailing blanks here, while "User Abort" gains eight.
    const size_t length = std::min(text.size(), padded.size());
    std::copy_n(text.begin(), length, padded.begin());
    drawValue(PanelRow::Error, ResultCol, LightRed, padded);
}

// The row fits the longest case exactly: a 32-bit count has at most 10 digits, and the retry texts
// have 8 characters. 12345 with " NAK    " fills 13 places and leaves 5 blanks.
void StatusPanel::showRetry(uint32_t bytes, std::string_view text) {
    std::array<uint8_t, 14> digits = ui::formatDecimal14(static_cast<uint16_t>(bytes >> 16),
                                                         static_cast<uint16_t>(bytes & 0xFFFF));
    const size_t count = ui::leftJustifyDigits(digits.data(), digits.size());
    std::array<uint8_t, ResultColumns> line{};
    line.fill(' ');
    std::copy_n(digits.begin(), count, line.begin());
    std::copy_n(text.begin(), std::min(text.size(), line.size() - count), line.begin() + count);
    drawValue(PanelRow::Error, ResultCol, LightRed, line);
}

// Not padded, unlike showResult: a caller with a short text must supply the full width itself to
// cover an older one. StatusCallback passes 18 characters each time.
void StatusPanel::showMessage(std::span<const uint8_t> text) {
    drawValue(PanelRow::Error, ResultCol, LightRed,
              text.first(std::min(text.size(), ResultColumns)));
}

void StatusPanel::drawValue(int row, int col, uint8_t colour, std::span<const uint8_t> text) {
    // The pen is shared display state, so it is set before each value.
    m_display.setPen(ui::opaquePen(colour));
    m_display.drawText(row, col, text);
}

}  // namespace transfer
