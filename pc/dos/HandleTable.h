#pragma once
// The program's file handles. Handles 0..4 belong to the standard devices
// (CON in, CON out, CON err, AUX, PRN) as on DOS and are not backed here;
// files get the free handles from 5 up to the limit (20 on DOS), after which
// open and create fail with "too many open files".

#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "pc/Dos.h"

namespace pc::dos {

inline constexpr FileHandle FirstFileHandle = 5;

struct OpenFile {
    int fd = -1;
    std::filesystem::path host;
    char drive = 'C';
    OpenAccess access = OpenAccess::ReadWrite;
    // A time set through setFileStamp; a write afterwards changes the host
    // time again, so close puts it back, as DOS keeps a set time.
    std::optional<std::time_t> keptTime;
    bool writtenSinceKept = false;
};

class HandleTable {
public:
    explicit HandleTable(size_t limit);
    ~HandleTable();  // closes what is still open
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    bool hasFreeHandle() const;
    // Takes over the file's descriptor; nullopt (file untouched) when full.
    std::optional<FileHandle> add(OpenFile file);
    OpenFile* find(FileHandle handle);
    std::optional<OpenFile> remove(FileHandle handle);

private:
    std::vector<std::optional<OpenFile>> m_slots;  // index = handle - FirstFileHandle
};

}  // namespace pc::dos
