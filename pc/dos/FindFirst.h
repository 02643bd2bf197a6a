#pragma once
// Directory search (4Eh) for normal and archive files, and free disk space
// (36h). Find-first reports the first match in byte order of the host names,
// so the answer does not depend on the host directory's own order. Every
// regular file counts as an archive file (attribute 20h), read-only (01h)
// when the program may not write it; directories and devices are skipped.

#include <string_view>

#include "pc/Dos.h"
#include "pc/dos/HostCalls.h"
#include "pc/dos/PathMapper.h"

namespace pc::dos {

DosResult<FindResult> findFirst(const PathMapper& paths, HostCalls& calls,
                                std::string_view dosPattern);

// drive: a letter or 0 for the current drive.
DosResult<uint64_t> freeBytes(const PathMapper& paths, HostCalls& calls, char drive);

}  // namespace pc::dos
