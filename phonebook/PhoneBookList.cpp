/*
 * Paints the phone book list and formats its cells. drawRows() hands each visible row to
 * drawRow(), which turns the list position into an entry number, reads that entry from the book
 * and draws its texts over a freshly filled bar area. The format helpers return fixed-width
 * character arrays without a terminator, so a new text covers the same cells as the one before it.
 */
#include "phonebook/PhoneBookList.h"

#include <algorithm>

#include "phonebook/DialWindow.h"
#include "ui/TextUtil.h"

namespace phonebook {
namespace {

constexpr int NumberCol = 4;
constexpr int NameCol = 9;
constexpr int PhoneCol = 31;
constexpr int LastCallCol = 53;
constexpr int TotalCol = 64;
constexpr int BarCol = 8;
constexpr int BarWidth = 62;  // columns 8-69

// Keeps the last two digits only: 7 gives "07", 123 would give "23".
void twoDigits(uint8_t* out, unsigned value) {
    out[0] = static_cast<uint8_t>('0' + (value / 10) % 10);
    out[1] = static_cast<uint8_t>('0' + value % 10);
}

}  // namespace

std::array<uint8_t, 8> formatLastCall(const CallDate& date, const pc::CountryInfo& country) {
    std::array<uint8_t, 8> out{};
    out.fill(' ');
    // 5 March 2003 with format 1 and separator '.' becomes "05.03.03"; only the last two digits of
    // the year survive.
    const unsigned day = date.day;
    const unsigned month = date.month;
    const unsigned year = date.year % 100u;
    std::array<unsigned, 3> order{};
    switch (country.dateFormat) {
    case 0: order = {month, day, year}; break;
    case 1: order = {day, month, year}; break;
    case 2: order = {year, month, day}; break;
    default: return out;
    }
    twoDigits(&out[0], order[0]);
    twoDigits(&out[3], order[1]);
    twoDigits(&out[6], order[2]);
    out[2] = out[5] = static_cast<uint8_t>(country.dateSeparator);
    return out;
}

std::array<uint8_t, 3> formatEntryNumber(int number) {
    std::array<uint8_t, 3> out{};
    // Digits are filled in from the right, so 42 becomes "042" and then " 42"; a number above 999
    // would lose its upper digits.
    for (int i = 2; i >= 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<uint8_t>('0' + number % 10);
        number /= 10;
    }
    ui::blankLeadingZeros(out.data(), out.size());
    return out;
}

std::array<uint8_t, 5> formatTotal(uint16_t total) {
    std::array<uint8_t, 5> out{};
    ui::formatDecimal5(total, out.data());
    ui::blankLeadingZeros(out.data(), out.size());
    return out;
}

void PhoneBookList::drawHeadings() {
    drawOpaque(m_display, HeadingY, 5, "#", ui::Cyan);
    drawOpaque(m_display, HeadingY, 9, "Name", ui::Cyan);
    drawOpaque(m_display, HeadingY, 31, "Phone", ui::Cyan);
    drawOpaque(m_display, HeadingY, 53, "LastCall", ui::Cyan);
    drawOpaque(m_display, HeadingY, 64, "Total", ui::Cyan);
}

void PhoneBookList::drawRows(const ListPosition& position) {
    for (int r = 1; r <= ListRows; ++r) {
        drawRow(position, r, r == position.row);
    }
}

void PhoneBookList::drawRow(const ListPosition& position, int row, bool highlighted) {
    // Rows and entry numbers count from 1, book slots from 0: top 15 and row 3 give number 17,
    // slot 16.
    const int number = position.top + row - 1;
    const int y = rowY(row);
    drawOpaque(m_display, y, NumberCol, formatEntryNumber(number), ui::Cyan);
    const PhoneEntry& entry = m_book.entry(static_cast<size_t>(number - 1));
    // The bar: blue under white text; otherwise green on black.
    if (highlighted) {
        m_display.setPen(ui::opaquePen(ui::Blue));
        m_display.fillRect(y, BarCol, BarWidth, ListRowHeight);
        // Planes 1-3 take the glyph; plane 0 keeps the blue.
        m_display.setPen(static_cast<uint8_t>(ui::White & ~ui::Blue), 0);
    } else {
        m_display.setPen(ui::ErasePen);
        m_display.fillRect(y, BarCol, BarWidth, ListRowHeight);
        m_display.setPen(ui::Green, 0);
    }
    auto text = [&](int col, std::span<const uint8_t> bytes) {
        // Text fields may be padded with NULs, which are drawn as blanks. The cell count bounds
        // the copy; the longest text passed below has 20 bytes.
        std::array<uint8_t, 25> cells{};
        const size_t n = std::min(bytes.size(), cells.size());
        for (size_t i = 0; i < n; ++i) {
            cells[i] = bytes[i] == 0 ? ' ' : bytes[i];
        }
        m_display.drawText(y, col, cells.data(), n);
    };
    text(NameCol, entry.name());
    text(PhoneCol, entry.phone());
    text(LastCallCol, formatLastCall(entry.lastCall(), m_country));
    text(TotalCol, formatTotal(entry.total()));
}

}  // namespace phonebook
