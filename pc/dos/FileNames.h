#pragma once
// Names of files: rename (56h) and delete (41h). Both work on regular files
// only. Rename keeps to one drive, as DOS does; by default it refuses a new
// name that exists (access denied). Replacing an existing file swaps the
// names in one host step, so a reader sees the old file or the new one and
// never a part of either; a read-only file is not replaced.

#include <string_view>

#include "pc/Dos.h"
#include "pc/dos/HostCalls.h"
#include "pc/dos/PathMapper.h"

namespace pc::dos {

class FileNames {
public:
    FileNames(const PathMapper& paths, HostCalls& calls) : m_paths(paths), m_calls(calls) {}

    DosError rename(std::string_view from, std::string_view to, RenameMode mode);
    DosError remove(std::string_view dosPath);

private:
    DosResult<ResolvedPath> resolveReady(std::string_view dosPath, LastName last);

    const PathMapper& m_paths;
    HostCalls& m_calls;
};

}  // namespace pc::dos
