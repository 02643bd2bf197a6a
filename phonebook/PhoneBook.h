#pragma once
// KAVRO.FON: up to 500 PhoneEntry records with no header. The whole table is
// read once; every change rewrites the first `count` slots from offset 0.
// The file stays open from load() to close().

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "pc/Dos.h"
#include "phonebook/PhoneEntry.h"

namespace phonebook {

class PhoneBook {
public:
    static constexpr size_t Slots = 500;
    static constexpr size_t TableBytes = Slots * EntryLayout::RecordBytes;  // 52,500

    explicit PhoneBook(pc::Dos& dos) : m_dos(dos) {}

    // Opens (or creates) the file at dosPath and reads it into the table. A
    // file that can be neither opened nor created leaves an empty table that
    // works in memory only.
    void load(const std::string& dosPath);

    const PhoneEntry& entry(size_t slot) const { return m_slots.at(slot); }
    size_t count() const { return m_count; }

    // Saves slot i, raising count to i + 1 where needed; rewrites and commits.
    void storeEntry(size_t slot, const PhoneEntry& entry);
    // Dates the working entry from the system date, counts the call, stores
    // it in slot i and rewrites.
    void stampCall(size_t slot, PhoneEntry& working);
    // Removes slot i (i < count), moving the later slots up; rewrites and cuts
    // the file after the last record.
    void deleteEntry(size_t slot);
    void close();

    bool fileOpen() const { return m_handle.has_value(); }

private:
    void rewrite();

    pc::Dos& m_dos;
    std::array<PhoneEntry, Slots> m_slots{};
    size_t m_count = 0;
    std::optional<pc::FileHandle> m_handle;
};

}  // namespace phonebook
