/*
 * Draws and blanks the connection items of the status area at fixed positions on the display.
 * Numbers are first laid out in fixed-width character arrays by putDigits, then go out through
 * drawStatusText, which sets the pen for each piece of text. The only state kept here is whether
 * the host badge is showing, so callers decide when an item is drawn or cleared.
 */
#include "terminal/StatusLine.h"

#include <array>

#include "terminal/TerminalGeometry.h"
#include "ui/Pictures.h"

namespace terminal {

namespace {

// The fastest rate takes all six columns; the others are five digits wide.
constexpr uint32_t SixDigitRates = 100000;
constexpr int SecondsPerHour = 3600;
constexpr int SecondsPerMinute = 60;

// The last `width` digits of value, zero-padded.
template <size_t N>
void putDigits(std::array<char, N>& text, size_t at, uint32_t value, size_t width) {
    // Fills from the right, since value % 10 yields the lowest digit first. The test precedes the
    // decrement, so the unsigned index ends after 0 without being used wrapped.
    for (size_t i = width; i-- > 0;) {
        text[at + i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

// The length is passed along, so the text needs no terminating zero.
void StatusLine::drawStatusText(int y, int column, const char* text, int length) {
    // Opaque, so a shorter value replaces a longer one completely.
    m_display.setPen(0x0F, static_cast<uint8_t>(~StatusColour & 0x0F));
    m_display.drawText(y, column, reinterpret_cast<const uint8_t*>(text),
                       static_cast<size_t>(length));
}

void StatusLine::drawLineSettings(const serial::LineSettings& settings) {
    std::array<char, RateWidth> rate{};
    rate.fill(' ');
    if (settings.bitsPerSecond >= SixDigitRates) {
        putDigits(rate, 0, settings.bitsPerSecond, RateWidth);
    } else {
        // Five digits with leading zeros blanked; column 67 stays blank.
        putDigits(rate, 1, settings.bitsPerSecond, RateWidth - 1);
        // 2400 is laid out as "02400" and becomes " 2400". The loop stops before the last digit,
        // so a rate of 0 still shows one "0".
        for (size_t i = 1; i < RateWidth - 1 && rate[i] == '0'; ++i) rate[i] = ' ';
    }
    drawStatusText(LineSettingsY, RateColumn, rate.data(), RateWidth);

    // Adding to '0' gives a single character, which holds for values 0 to 9 only.
    const char dataBits = static_cast<char>('0' + settings.dataBits);
    const char stopBits = static_cast<char>('0' + settings.stopBits);
    drawStatusText(LineSettingsY, ParityColumn, &settings.parity, 1);
    drawStatusText(LineSettingsY, DataBitsColumn, &dataBits, 1);
    drawStatusText(LineSettingsY, StopBitsColumn, &stopBits, 1);
}

void StatusLine::clearLineSettings() {
    std::array<char, LineSettingsWidth> blank{};
    blank.fill(' ');
    drawStatusText(LineSettingsY, RateColumn, blank.data(), LineSettingsWidth);
}

void StatusLine::drawOnlineText() {
    drawStatusText(OnlineY, OnlineTextColumn, "Online", 6);
}

// 3725 seconds give 1 hour and 62 % 60 = 2 minutes, shown as "01:02". Hours keep their last two
// digits, so 100 hours read "00".
void StatusLine::drawOnlineTime(uint32_t elapsedSeconds) {
    std::array<char, 5> text{};
    putDigits(text, 0, elapsedSeconds / SecondsPerHour, 2);
    text[2] = ':';
    putDigits(text, 3, (elapsedSeconds / SecondsPerMinute) % 60, 2);
    drawStatusText(OnlineY, OnlineTimeColumn, text.data(), static_cast<int>(text.size()));
}

void StatusLine::clearOnline() {
    // Pens take the complement of a colour, as in drawStatusText, so 0x0F fills with colour 0.
    m_display.setPen(0x0F, 0x0F);
    m_display.fillRect(OnlineY, OnlineTimeColumn, OnlineClearWidth, OnlineClearHeight);
}

void StatusLine::drawFigure(Figure figure) {
    switch (figure) {
        case Figure::HandOnPhone:
            m_display.drawPicture(FigureY, FigureColumn,
                                  ui::picture(ui::PictureId::MascotHandOnPhone));
            break;
        case Figure::OnPhone:
            m_display.drawPicture(FigureY, FigureColumn, ui::picture(ui::PictureId::MascotOnPhone));
            break;
        case Figure::Idle:
            m_display.drawPicture(FigureY, FigureColumn, ui::picture(ui::PictureId::IdleMascot));
            m_display.drawPicture(FigureY, IdleTelephoneColumn,
                                  ui::picture(ui::PictureId::IdleTelephone));
            break;
    }
    // Comes after the switch so that every pose is followed by it; drawn earlier, the indicator
    // could end up under the picture.
    m_handset.redrawHeld(m_display);
}

void StatusLine::drawHostBadge() {
    m_display.drawPicture(BadgeY, BadgeColumn, ui::picture(ui::PictureId::HostBadge));
    m_badgeShown = true;
}

// Fills the badge's area with colour 0 instead of restoring earlier pixels, and does so whether or
// not the badge is showing.
void StatusLine::removeHostBadge() {
    m_display.setPen(0x0F, 0x0F);
    m_display.fillRect(BadgeY, BadgeColumn, BadgeWidthBytes, BadgeHeight);
    m_badgeShown = false;
}

}  // namespace terminal
