#include "ZmodemReceiveFile.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "pc/Ascii.h"

namespace engine {

namespace {

// What lives beside the program: its settings, phone book and macros with
// the names they are written under before they replace the old ones, the
// engine, the platform's settings and lock, and the executables.
constexpr std::array<std::string_view, 12> ProgramFileNames = {
    "KAVRO.INI", "KAVRO.FON",    "KAVRO.KEY",     "KAVRO.IN$", "KAVRO.FO$",   "KAVRO.KE$",
    "KAVRO.OVL", "KAVRO-PC.INI", "KAVRO-PC.LOCK", "KAVRO",     "KAVRO-MODEM", "KAVRO.EXE",
};

// True when dosPath names one of the program's files in the program's own
// folder.
bool isProgramFile(const pc::Dos& dos, const std::string& dosPath) {
    const std::string program = dos.programDosPath();
    if (program.empty()) {
        return false;  // no DOS path reaches the program's folder
    }
    const auto programHost = dos.hostPath(program);
    const auto target = dos.hostPath(dosPath);
    if (!programHost.ok() || !target.ok() || target->parent_path() != programHost->parent_path()) {
        return false;
    }
    const std::string name = pc::asciiUpper(target->filename().string());
    return std::find(ProgramFileNames.begin(), ProgramFileNames.end(), name) !=
           ProgramFileNames.end();
}

bool sameStamp(const pc::DosStamp& a, const pc::DosStamp& b) {
    return a.date == b.date && a.time == b.time;
}

}  // namespace

ZmodemReceiveFile::ZmodemReceiveFile(pc::Dos& dos, std::string_view directoryPrefix)
    : m_dos(dos), m_prefix(directoryPrefix), m_buffer(dos) {
    if (!m_prefix.empty() && m_prefix.back() != '\\') {
        m_prefix += '\\';
    }
}

FileOpenResult ZmodemReceiveFile::open(const OfferedFile& file, bool resumeAsked,
                                       std::string& message) {
    m_path = m_prefix + file.name;
    // The sender's moment as the local date and time DOS dates files with,
    // so that the host file gets that moment back and a part received
    // before compares equal.
    m_stamp.reset();
    if (file.modified) {
        m_stamp = m_dos.stampOfUtcSeconds(static_cast<int64_t>(*file.modified));
    }
    m_writeFailed = false;
    if (!file.nameUsable || isProgramFile(m_dos, m_path)) {
        message = "Unable to create " + m_path;
        return {};
    }
    // A name holding wildcards finds other files; only the same name counts.
    const auto found = m_dos.findFirst(m_path);
    const bool exists = found.ok() && pc::asciiUpper(found->name) == file.name;
    if (exists && m_stamp && sameStamp(found->stamp, *m_stamp)) {
        if (resumeAsked && found->size == file.size) {
            message = "File is already complete";
            return {FileOpening::Skip, found->size};
        }
        if (found->size < file.size) {
            return resume(found->size, message);
        }
    }
    return create(message);
}

FileOpenResult ZmodemReceiveFile::resume(uint32_t length, std::string& message) {
    const auto handle = m_dos.open(m_path, pc::OpenAccess::Write);
    if (!handle.ok()) {
        message = "Error opening " + m_path;
        return {};
    }
    m_handle = *handle;
    const auto end = m_dos.seek(*m_handle, 0, pc::SeekFrom::End);
    if (!end.ok() || *end != length) {
        message = "Error positioning file";
        (void)m_dos.close(*m_handle);
        m_handle.reset();
        return {};
    }
    m_buffer.attach(*m_handle);
    return {FileOpening::Ready, length};
}

FileOpenResult ZmodemReceiveFile::create(std::string& message) {
    const auto handle = m_dos.create(m_path);
    if (!handle.ok()) {
        message = "Unable to create " + m_path;
        return {};
    }
    m_handle = *handle;
    m_buffer.attach(*m_handle);
    return {FileOpening::Ready, 0};
}

bool ZmodemReceiveFile::write(std::span<const uint8_t> data) {
    if (!m_handle || m_writeFailed) {
        return false;
    }
    if (!m_buffer.append(data)) {
        m_writeFailed = true;
    }
    return !m_writeFailed;
}

bool ZmodemReceiveFile::close() {
    if (!m_handle) {
        return true;
    }
    if (!m_writeFailed && !m_buffer.flush()) {
        m_writeFailed = true;
    }
    m_buffer.discard();
    (void)m_dos.close(*m_handle);
    m_handle.reset();
    // Dated after closing, so that the close cannot stamp it with the time
    // of the last write; a part kept after a failure gets the date too, so
    // that it is resumed next time.
    if (m_stamp) {
        const auto dated = m_dos.open(m_path, pc::OpenAccess::Write);
        if (dated.ok()) {
            (void)m_dos.setFileStamp(*dated, *m_stamp);
            (void)m_dos.close(*dated);
        }
    }
    return !m_writeFailed;
}

}  // namespace engine
