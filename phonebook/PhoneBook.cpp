#include "phonebook/PhoneBook.h"

#include <algorithm>
#include <vector>

namespace phonebook {

void PhoneBook::load(const std::string& dosPath) {
    m_slots.fill(PhoneEntry{});
    m_count = 0;
    m_handle.reset();
    pc::DosResult<pc::FileHandle> opened = m_dos.open(dosPath, pc::OpenAccess::ReadWrite);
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

void PhoneBook::rewrite() {
    if (!m_handle) {
        return;
    }
    std::vector<uint8_t> buffer;
    buffer.reserve(m_count * EntryLayout::RecordBytes);
    for (size_t i = 0; i < m_count; ++i) {
        buffer.insert(buffer.end(), m_slots[i].bytes.begin(), m_slots[i].bytes.end());
    }
    (void)m_dos.seek(*m_handle, 0, pc::SeekFrom::Start);
    (void)m_dos.write(*m_handle, buffer);
}

void PhoneBook::storeEntry(size_t slot, const PhoneEntry& entry) {
    m_slots.at(slot) = entry;
    m_count = std::max(m_count, slot + 1);
    rewrite();
    if (m_handle) {
        (void)m_dos.commit(*m_handle);
    }
}

void PhoneBook::stampCall(size_t slot, PhoneEntry& working) {
    const pc::DosDate today = m_dos.date();
    working.setLastCall({today.year, today.month, today.day});
    working.setTotal(static_cast<uint16_t>(working.total() + 1));
    m_slots.at(slot) = working;
    m_count = std::max(m_count, slot + 1);
    rewrite();
}

void PhoneBook::deleteEntry(size_t slot) {
    if (slot >= m_count) {
        return;
    }
    std::move(m_slots.begin() + static_cast<std::ptrdiff_t>(slot) + 1, m_slots.end(),
              m_slots.begin() + static_cast<std::ptrdiff_t>(slot));
    m_slots.back() = PhoneEntry{};
    --m_count;
    rewrite();
    if (m_handle) {
        // A zero-length write truncates the file at the current position.
        (void)m_dos.write(*m_handle, std::span<const uint8_t>{});
    }
}

void PhoneBook::close() {
    if (m_handle) {
        (void)m_dos.close(*m_handle);
        m_handle.reset();
    }
}

}  // namespace phonebook
