#pragma once
// The seven communication bytes a call is made with: the entry's own, or
// the configuration's when the entry says Default-Settings "Yes". A byte
// outside its choices (a damaged file) is never used as an index: that
// field takes its built-in value.

#include <array>
#include <cstdint>

#include "config/ActiveSettings.h"
#include "phonebook/PhoneEntry.h"

namespace phonebook {

inline constexpr size_t EntryCommBytes = 7;
using EntryComm = std::array<uint8_t, EntryCommBytes>;

// Choices of each byte, in record order: port, rate, parity, data bits,
// stop bits, flow control, local echo.
inline constexpr EntryComm CommChoiceCounts{4, 9, 5, 2, 2, 3, 2};
// The built-in values of the same bytes.
inline constexpr EntryComm BuiltInComm{1, 3, 1, 1, 1, 3, 2};

inline constexpr uint8_t DefaultSettingsYes = 1;
inline constexpr uint8_t DefaultSettingsNo = 2;

// Each byte in range, else its built-in value.
[[nodiscard]] EntryComm usableComm(const EntryComm& bytes);

// The configuration's bytes 0x078-0x07E.
[[nodiscard]] EntryComm configComm(const config::ConfigRecord& record);

[[nodiscard]] EntryComm entryComm(const PhoneEntry& entry);
void setEntryComm(PhoneEntry& entry, const EntryComm& bytes);

// What the call uses: configuration or entry, each bad byte replaced.
// Default-Settings other than "No" (2) counts as "Yes".
[[nodiscard]] EntryComm dialComm(const PhoneEntry& entry, const config::ConfigRecord& record);

// The configuration's Dial String into the entry; where that setting is
// blank, "ATDT", the built-in modem's tone-dial command, so that a first
// entry dials at all.
void setConfiguredDialString(PhoneEntry& entry, const config::ConfigRecord& record);

// Puts the seven bytes into the settings in force (the FIFO byte stays).
void applyComm(config::CommSettings& comm, const EntryComm& bytes);

}  // namespace phonebook
