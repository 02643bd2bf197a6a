#pragma once
// KAVRO.FON: up to 500 PhoneEntry records with no header. The whole table is
// read once; every change writes the first `count` slots as a new file that
// replaces the old one only when complete (config/FileReplace.h). The file
// stays open for reading from load() to close(), the handle moving to each
// new file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/FileReplace.h"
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
    // Told when a change could not be stored (the table keeps it).
    void setSaveFailed(config::SaveFailed report) { m_saveFailed = std::move(report); }

private:
    enum class Tail : uint8_t { Keep, CutOff };
    void rewrite(Tail tail);
    std::vector<uint8_t> bytesBeyondTable();

    pc::Dos& m_dos;
    std::array<PhoneEntry, Slots> m_slots{};
    size_t m_count = 0;
    std::optional<pc::FileHandle> m_handle;
    std::string m_path;
    config::SaveFailed m_saveFailed;
};

}  // namespace phonebook
