#pragma once
// DOS file handles on host files: create (3Ch), open (3Dh), close (3Eh),
// read (3Fh), write (40h, a zero-length write truncates), seek (42h),
// commit (68h) and the file date and time (57h). Only regular files are
// opened; directories, FIFOs and devices are refused with "access denied",
// so a DOS call never blocks on something that is not a file.
//
// DOS behaviour kept: a read or write moves at most FFFFh bytes; a write to
// a full disk returns the shorter count without an error; seek from the
// start takes the offset as unsigned.

#include <span>
#include <string_view>

#include "pc/Dos.h"
#include "pc/dos/HandleTable.h"
#include "pc/dos/HostCalls.h"
#include "pc/dos/PathMapper.h"

namespace pc::dos {

class FileService {
public:
    FileService(const PathMapper& paths, HostCalls& calls, size_t handleLimit);

    DosResult<FileHandle> create(std::string_view dosPath);
    DosResult<FileHandle> open(std::string_view dosPath, OpenAccess access);
    DosError close(FileHandle handle);
    DosResult<uint16_t> read(FileHandle handle, std::span<uint8_t> into);
    DosResult<uint16_t> write(FileHandle handle, std::span<const uint8_t> bytes);
    DosResult<uint32_t> seek(FileHandle handle, int32_t offset, SeekFrom from);
    DosError commit(FileHandle handle);
    DosResult<DosStamp> stamp(FileHandle handle);
    DosError setStamp(FileHandle handle, DosStamp stamp);

private:
    DosResult<ResolvedPath> resolveReady(std::string_view dosPath, LastName last,
                                         Direction direction);
    DosResult<FileHandle> openResolved(const ResolvedPath& path, int flags, OpenAccess access,
                                       Direction direction);
    DosError truncateHere(OpenFile& file);

    const PathMapper& m_paths;
    HostCalls& m_calls;
    HandleTable m_handles;
};

}  // namespace pc::dos
