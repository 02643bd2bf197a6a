#pragma once
// The fourteen rows of the phone book list: entry number, name, phone,
// LastCall in the country's date order and the call total.

#include <array>
#include <cstdint>

#include "pc/Dos.h"
#include "phonebook/ListPaging.h"
#include "phonebook/PhoneBook.h"
#include "ui/Display.h"

namespace phonebook {

inline constexpr int ListFirstRowY = 182;
inline constexpr int ListRowHeight = 16;
inline constexpr int HeadingY = 150;

constexpr int rowY(int row) { return ListFirstRowY + ListRowHeight * (row - 1); }

// LastCall as 8 characters at columns 53-60: three two-digit numbers in the
// country's order with its separator; blanks for an unknown date format.
[[nodiscard]] std::array<uint8_t, 8> formatLastCall(const CallDate& date, const pc::CountryInfo& country);

// The number column (3 wide) and the total (5 wide), right-aligned.
[[nodiscard]] std::array<uint8_t, 3> formatEntryNumber(int number);
[[nodiscard]] std::array<uint8_t, 5> formatTotal(uint16_t total);

class PhoneBookList {
public:
    PhoneBookList(ui::Display& display, const PhoneBook& book, const pc::CountryInfo& country)
        : m_display(display), m_book(book), m_country(country) {}

    void drawHeadings();
    // All rows from top, then the bar on the highlighted row.
    void drawRows(const ListPosition& position);
    void drawRow(const ListPosition& position, int row, bool highlighted);

private:
    ui::Display& m_display;
    const PhoneBook& m_book;
    const pc::CountryInfo& m_country;
};

}  // namespace phonebook
