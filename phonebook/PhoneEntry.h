#pragma once
// One phone book record: 105 bytes, laid out exactly as in KAVRO.FON.
//
//   offset size field
//   0      20   Name (text)
//   20     20   Phone (text)
//   40     20   Dial String (text)
//   60     25   Memo (text)
//   85     7    communication settings: port, rate, parity, data bits,
//               stop bits, flow control, local echo (option indexes from 1;
//               a first byte of 0 marks a slot never saved)
//   92     1    LastCall year - 1980
//   93     1    LastCall month - 1
//   94     1    LastCall day - 1
//   95     2    Total successful calls, little endian
//   97     1    Default-Settings: 1 "Yes" (use the configuration), 2 "No"
//   98     7    reserved, carried unchanged
// Text is left-aligned, padded with blanks or NULs, never terminated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace phonebook {

struct EntryField {
    size_t offset;
    size_t size;
};

namespace EntryLayout {
inline constexpr EntryField Name{0, 20};
inline constexpr EntryField Phone{20, 20};
inline constexpr EntryField DialString{40, 20};
inline constexpr EntryField Memo{60, 25};
inline constexpr EntryField CommSettings{85, 7};
inline constexpr EntryField LastCallYear{92, 1};
inline constexpr EntryField LastCallMonth{93, 1};
inline constexpr EntryField LastCallDay{94, 1};
inline constexpr EntryField Total{95, 2};
inline constexpr EntryField DefaultSettings{97, 1};
inline constexpr EntryField Reserved{98, 7};
inline constexpr size_t RecordBytes = 105;
}  // namespace EntryLayout

struct CallDate {
    uint16_t year = 1980;
    uint8_t month = 1;  // 1..12
    uint8_t day = 1;    // 1..31
};

class PhoneEntry {
public:
    std::array<uint8_t, EntryLayout::RecordBytes> bytes{};

    std::span<uint8_t> field(EntryField f) { return std::span(bytes).subspan(f.offset, f.size); }
    std::span<const uint8_t> field(EntryField f) const { return std::span(bytes).subspan(f.offset, f.size); }

    std::span<uint8_t> name() { return field(EntryLayout::Name); }
    std::span<uint8_t> phone() { return field(EntryLayout::Phone); }
    std::span<uint8_t> dialString() { return field(EntryLayout::DialString); }
    std::span<uint8_t> memo() { return field(EntryLayout::Memo); }
    std::span<uint8_t> commSettings() { return field(EntryLayout::CommSettings); }
    std::span<const uint8_t> name() const { return field(EntryLayout::Name); }
    std::span<const uint8_t> phone() const { return field(EntryLayout::Phone); }
    std::span<const uint8_t> dialString() const { return field(EntryLayout::DialString); }
    std::span<const uint8_t> memo() const { return field(EntryLayout::Memo); }
    std::span<const uint8_t> commSettings() const { return field(EntryLayout::CommSettings); }

    // A slot that was never saved has 0 as its first communication byte.
    bool empty() const { return bytes[EntryLayout::CommSettings.offset] == 0; }

    uint16_t total() const;
    void setTotal(uint16_t total);

    // An all-zero date reads as 1 January 1980.
    CallDate lastCall() const;
    void setLastCall(const CallDate& date);

    uint8_t defaultSettings() const { return bytes[EntryLayout::DefaultSettings.offset]; }
    void setDefaultSettings(uint8_t value) { bytes[EntryLayout::DefaultSettings.offset] = value; }

    bool operator==(const PhoneEntry&) const = default;
};

}  // namespace phonebook
