#include "phonebook/PhoneBook.h"

#include <algorithm>
#include <vector>

namespace phonebook {

void PhoneBook::load(const std::string& dosPath) {
    m_slots.fill(PhoneEntry{});
    m_count = 0;
    m_handle.reset();
    m_path = dosPath;
    // Loading only reads (a file that cannot be written still loads); every
    // change writes a whole new file in its place.
    pc::DosResult<pc::FileHandle> opened = m_dos.open(dosPath, pc::OpenAccess::Read);
    if (!opened.ok()) {
        opened = m_dos.create(dosPath);
        if (!opened.ok()) {
            return;  // in memory only
        }
    }
    m_handle = *opened;
    std::vector<uint8_t> buffer(TableBytes);
    const pc::DosResult<uint16_t> got = m_dos.read(*m_handle, buffer);
    if (!got.ok()) {
        return;
    }
    // Only whole records exist. A trailing partial record stays out of the
    // table (so it is neither listed nor dialled) and in the file, beyond
    // what a rewrite writes.
    m_count = *got / EntryLayout::RecordBytes;
    for (size_t i = 0; i < m_count * EntryLayout::RecordBytes; ++i) {
        m_slots[i / EntryLayout::RecordBytes].bytes[i % EntryLayout::RecordBytes] = buffer[i];
    }
}

std::vector<uint8_t> PhoneBook::bytesBeyondTable() {
    // Bytes the file holds after the records it counts (a cut record, data
    // past 500 records) stay with it until a deletion cuts them off.
    std::vector<uint8_t> tail;
    if (!m_dos
             .seek(*m_handle, static_cast<int32_t>(m_count * EntryLayout::RecordBytes),
                   pc::SeekFrom::Start)
             .ok()) {
        return tail;
    }
    std::vector<uint8_t> chunk(0xF000);
    for (;;) {
        const pc::DosResult<uint16_t> got = m_dos.read(*m_handle, chunk);
        if (!got.ok() || *got == 0) {
            return tail;
        }
        tail.insert(tail.end(), chunk.begin(), chunk.begin() + *got);
    }
}

void PhoneBook::rewrite(Tail tail) {
    if (!m_handle) {
        return;
    }
    std::vector<uint8_t> buffer;
    buffer.reserve(m_count * EntryLayout::RecordBytes);
    for (size_t i = 0; i < m_count; ++i) {
        buffer.insert(buffer.end(), m_slots[i].bytes.begin(), m_slots[i].bytes.end());
    }
    if (tail == Tail::Keep) {
        const std::vector<uint8_t> beyond = bytesBeyondTable();
        buffer.insert(buffer.end(), beyond.begin(), beyond.end());
    }
    // The new table is written beside the old file and takes its place only
    // when complete, so a full disk never leaves a torn record.
    const config::SaveResult saved = config::replaceFile(m_dos, m_path, buffer);
    if (!saved) {
        if (m_saveFailed) {
            m_saveFailed(saved);
        }
        return;
    }
    // The file stays open: the handle moves to the file now in place.
    (void)m_dos.close(*m_handle);
    const pc::DosResult<pc::FileHandle> reopened = m_dos.open(m_path, pc::OpenAccess::Read);
    m_handle = reopened.ok() ? std::optional<pc::FileHandle>(*reopened) : std::nullopt;
}

void PhoneBook::storeEntry(size_t slot, const PhoneEntry& entry) {
    m_slots.at(slot) = entry;
    m_count = std::max(m_count, slot + 1);
    rewrite(Tail::Keep);  // committed before it takes the old file's place
}

void PhoneBook::stampCall(size_t slot, PhoneEntry& working) {
    const pc::DosDate today = m_dos.date();
    working.setLastCall({today.year, today.month, today.day});
    working.setTotal(static_cast<uint16_t>(working.total() + 1));
    m_slots.at(slot) = working;
    m_count = std::max(m_count, slot + 1);
    rewrite(Tail::Keep);
}

void PhoneBook::deleteEntry(size_t slot) {
    if (slot >= m_count) {
        return;
    }
    std::move(m_slots.begin() + static_cast<std::ptrdiff_t>(slot) + 1, m_slots.end(),
              m_slots.begin() + static_cast<std::ptrdiff_t>(slot));
    m_slots.back() = PhoneEntry{};
    --m_count;
    // The file ends after the last record.
    rewrite(Tail::CutOff);
}

void PhoneBook::close() {
    if (m_handle) {
        (void)m_dos.close(*m_handle);
        m_handle.reset();
    }
}

}  // namespace phonebook
