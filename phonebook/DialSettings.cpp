/*
 * Gathers the seven communication bytes for a call and writes them to an entry or to the settings
 * in force. configComm, entryComm, setEntryComm and applyComm copy bytes unchecked; the range
 * check sits in usableComm, which dialComm applies after choosing the source. They all rely on one
 * byte order, port first and local echo last.
 */
#include "phonebook/DialSettings.h"

#include <algorithm>
#include <array>

#include "ui/TextUtil.h"

namespace phonebook {

EntryComm usableComm(const EntryComm& bytes) {
    EntryComm out{};
    for (size_t i = 0; i < EntryCommBytes; ++i) {
        // Choices count from 1, so 0 fails too: a port byte of 0 or 5 becomes 1, while 4 stays.
        const bool inRange = bytes[i] >= 1 && bytes[i] <= CommChoiceCounts[i];
        out[i] = inRange ? bytes[i] : BuiltInComm[i];
    }
    return out;
}

EntryComm configComm(const config::ConfigRecord& record) {
    EntryComm out{};
    const auto bytes = record.bytes().subspan(config::Field::ComPort.offset, EntryCommBytes);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

EntryComm entryComm(const PhoneEntry& entry) {
    EntryComm out{};
    const auto bytes = entry.commSettings();
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

void setEntryComm(PhoneEntry& entry, const EntryComm& bytes) {
    std::copy(bytes.begin(), bytes.end(), entry.commSettings().begin());
}

EntryComm dialComm(const PhoneEntry& entry, const config::ConfigRecord& record) {
    // Only "No" dials with the entry's own bytes; a damaged Default-Settings
    // byte counts as "Yes", the value every new entry starts with.
    return usableComm(entry.defaultSettings() == DefaultSettingsNo ? entryComm(entry) : configComm(record));
}

void applyComm(config::CommSettings& comm, const EntryComm& b) {
    comm.comPort = b[0];
    comm.baudRate = b[1];
    comm.parity = b[2];
    comm.dataBits = b[3];
    comm.stopBits = b[4];
    comm.flowControl = b[5];
    comm.localEcho = b[6];
}

void setConfiguredDialString(PhoneEntry& entry, const config::ConfigRecord& record) {
    static constexpr std::array<uint8_t, 4> BuiltInDialString{'A', 'T', 'D', 'T'};
    const auto dial = record.field(config::Field::DialString);
    auto target = entry.dialString();
    if (ui::trimmedLength(dial.data(), dial.size()) != 0) {
        // The whole field is copied, padding included, so the entry's field must be at least as
        // long.
        std::copy(dial.begin(), dial.end(), target.begin());
        return;
    }
    // Blanks go in first so that nothing of a longer old command remains behind ATDT.
    std::fill(target.begin(), target.end(), uint8_t{' '});
    std::copy(BuiltInDialString.begin(), BuiltInDialString.end(), target.begin());
}

}  // namespace phonebook
