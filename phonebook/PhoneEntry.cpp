/*
 * Reads and writes the numeric fields of a phone book record directly in its bytes, so the record
 * can be stored as it stands.
 */
#include "phonebook/PhoneEntry.h"

namespace phonebook {

uint16_t PhoneEntry::total() const {
    // Low byte first: a total of 300 is stored as 44, 1.
    const size_t at = EntryLayout::Total.offset;
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void PhoneEntry::setTotal(uint16_t total) {
    const size_t at = EntryLayout::Total.offset;
    bytes[at] = static_cast<uint8_t>(total);
    bytes[at + 1] = static_cast<uint8_t>(total >> 8);
}

CallDate PhoneEntry::lastCall() const {
    CallDate date;
    date.year = static_cast<uint16_t>(1980 + bytes[EntryLayout::LastCallYear.offset]);
    date.month = static_cast<uint8_t>(bytes[EntryLayout::LastCallMonth.offset] + 1);
    date.day = static_cast<uint8_t>(bytes[EntryLayout::LastCallDay.offset] + 1);
    return date;
}

// The inverse of lastCall(): 5 March 1994 is stored as 14, 2, 4. The year byte covers 1980 to
// 2235.
void PhoneEntry::setLastCall(const CallDate& date) {
    bytes[EntryLayout::LastCallYear.offset] = static_cast<uint8_t>(date.year - 1980);
    bytes[EntryLayout::LastCallMonth.offset] = static_cast<uint8_t>(date.month - 1);
    bytes[EntryLayout::LastCallDay.offset] = static_cast<uint8_t>(date.day - 1);
}

}  // namespace phonebook
