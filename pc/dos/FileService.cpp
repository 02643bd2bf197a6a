/*
 * Carries out DOS file handle operations on host descriptors: create, open, read, write, seek,
 * commit, stamps and close. create and open resolve the name, open a regular file and enter it in
 * m_handles; the other calls look the handle up there and answer InvalidHandle when it is unknown.
 * Host calls that can report drive or disk trouble mostly go through m_calls.run, which turns the
 * callable's errno value into a DosError. A time set with setStamp is remembered in the table
 * entry so that close can restore it after later writes.
 */
#include "pc/dos/FileService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pc/dos/FileStamp.h"
#include "pc/dos/HostDirectory.h"

namespace pc::dos {

namespace {

// The largest count that fits the uint16_t results, so a 70000-byte span moves at most 65535 bytes
// and the casts below lose nothing.
constexpr size_t MaxTransferBytes = 0xFFFF;
constexpr int64_t MaxDosPosition = 0xFFFFFFFF;

template <typename T>
DosResult<T> failed(DosError error) {
    return {std::nullopt, error};
}

int openFlagsFor(OpenAccess access) {
    switch (access) {
        case OpenAccess::Read:
            return O_RDONLY;
        case OpenAccess::Write:
            return O_WRONLY;
        case OpenAccess::ReadWrite:
            return O_RDWR;
    }
    return O_RDONLY;
}

// Opens without blocking (a FIFO would wait for a writer), then accepts
// only a regular file and makes the descriptor blocking again.
int openRegular(const std::filesystem::path& path, int flags, int& fd) {
    // Mode 0666 matters only when O_CREAT makes a new file, and the process umask still reduces
    // it. O_CLOEXEC keeps the descriptor out of programs started by exec.
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        // Resetting fd leaves the caller no closed descriptor number to use by mistake.
        fd = -1;
        return EACCES;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return 0;
}

}  // namespace

FileService::FileService(const PathMapper& paths, HostCalls& calls, size_t handleLimit)
    : m_paths(paths), m_calls(calls), m_handles(handleLimit) {}

DosResult<FileHandle> FileService::create(std::string_view dosPath) {
    const DosResult<ResolvedPath> path =
        resolveReady(dosPath, LastName::MayBeNew, Direction::Write);
    if (!path.ok()) {
        return failed<FileHandle>(path.error);
    }
    // Must come before the open, because O_TRUNC takes effect there. openRegular tests the opened
    // descriptor again, as the name may point elsewhere by then.
    if (path->exists && entryKind(path->host) != EntryKind::File) {
        return failed<FileHandle>(DosError::AccessDenied);
    }
    return openResolved(*path, O_RDWR | O_CREAT | O_TRUNC, OpenAccess::ReadWrite, Direction::Write);
}

DosResult<FileHandle> FileService::open(std::string_view dosPath, OpenAccess access) {
    // ReadWrite counts as writing, so such an open is checked against the drive as a write even if
    // the program only reads later.
    const Direction direction = access == OpenAccess::Read ? Direction::Read : Direction::Write;
    const DosResult<ResolvedPath> path = resolveReady(dosPath, LastName::MustExist, direction);
    if (!path.ok()) {
        return failed<FileHandle>(path.error);
    }
    if (entryKind(path->host) != EntryKind::File) {
        return failed<FileHandle>(DosError::AccessDenied);
    }
    return openResolved(*path, openFlagsFor(access), access, direction);
}

DosResult<ResolvedPath> FileService::resolveReady(std::string_view dosPath, LastName last,
                                                  Direction direction) {
    const DosResult<SplitPath> split = m_paths.split(dosPath);
    if (!split.ok()) {
        return {std::nullopt, split.error};
    }
    // Asked before the name is resolved, so drive trouble is reported ahead of a missing file or
    // path.
    const DosError ready = m_calls.driveReady(m_paths.root(split->drive), split->drive, direction);
    if (ready != DosError::None) {
        return {std::nullopt, ready};
    }
    return m_paths.resolve(*split, last);
}

DosResult<FileHandle> FileService::openResolved(const ResolvedPath& path, int flags,
                                                OpenAccess access, Direction direction) {
    // Checked before the host is touched: otherwise a create with a full table would make or empty
    // a file and then fail.
    if (!m_handles.hasFreeHandle()) {
        return failed<FileHandle>(DosError::TooManyOpenFiles);
    }
    int fd = -1;
    const DosError error = m_calls.run({path.host, path.drive, direction, DosError::PathNotFound},
                                       [&] { return openRegular(path.host, flags, fd); });
    if (error != DosError::None) {
        return failed<FileHandle>(error);
    }
    OpenFile file;
    file.fd = fd;
    file.host = path.host;
    file.drive = path.drive;
    file.access = access;
    const std::optional<FileHandle> handle = m_handles.add(std::move(file));
    // The table did not take the file, so the descriptor is still ours and must be closed here or
    // it would leak. fd stays valid after the move because file held only a copy of the number.
    if (!handle) {
        ::close(fd);
        return failed<FileHandle>(DosError::TooManyOpenFiles);
    }
    return {handle, DosError::None};
}

DosError FileService::close(FileHandle handle) {
    // The entry leaves the table first, so the handle is free for reuse whatever the host calls
    // below do.
    std::optional<OpenFile> file = m_handles.remove(handle);
    if (!file) {
        return DosError::InvalidHandle;
    }
    // Writes after setStamp moved the host's modification time, so the chosen time is put back
    // while the descriptor is still open. UTIME_OMIT leaves the access time alone.
    if (file->keptTime && file->writtenSinceKept) {
        const timespec times[2] = {{0, UTIME_OMIT}, {*file->keptTime, 0}};
        ::futimens(file->fd, times);
    }
    // Data went to the host with each write; a failing close loses nothing
    // of ours and the descriptor is gone either way.
    ::close(file->fd);
    return DosError::None;
}

DosResult<uint16_t> FileService::read(FileHandle handle, std::span<uint8_t> into) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return failed<uint16_t>(DosError::InvalidHandle);
    }
    if (file->access == OpenAccess::Write) {
        return failed<uint16_t>(DosError::AccessDenied);
    }
    const size_t wanted = std::min(into.size(), MaxTransferBytes);
    size_t done = 0;
    const DosError error = m_calls.run({file->host, file->drive, Direction::Read}, [&] {
        // The host may deliver less than asked, so the loop goes on until the request is full or
        // the file ends. A successful short count therefore means end of file, and 0 means nothing
        // was left.
        while (done < wanted) {
            const ssize_t got = ::read(file->fd, into.data() + done, wanted - done);
            // A signal interrupted the call before any data moved; the same range is tried again.
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return errno;
            }
            if (got == 0) {
                break;  // end of file
            }
            done += static_cast<size_t>(got);
        }
        return 0;
    });
    if (error != DosError::None) {
        return failed<uint16_t>(error);
    }
    return {static_cast<uint16_t>(done), DosError::None};
}

DosResult<uint16_t> FileService::write(FileHandle handle, std::span<const uint8_t> bytes) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return failed<uint16_t>(DosError::InvalidHandle);
    }
    if (file->access == OpenAccess::Read) {
        return failed<uint16_t>(DosError::AccessDenied);
    }
    // Set before the host call, so a write that fails partway also makes close restore a kept
    // time.
    file->writtenSinceKept = true;
    // A DOS write of zero bytes sets the file's length to the current position instead of doing
    // nothing.
    if (bytes.empty()) {
        const DosError error = truncateHere(*file);
        return {error == DosError::None ? std::optional<uint16_t>(0) : std::nullopt, error};
    }
    const size_t wanted = std::min(bytes.size(), MaxTransferBytes);
    size_t done = 0;
    const HostTarget target{file->host, file->drive, Direction::Write, DosError::FileNotFound,
                            true};
    const DosError error = m_calls.run(target, [&] {
        while (done < wanted) {
            // The host may accept only part of the data, so each round continues after the bytes
            // already taken.
            const ssize_t put = ::write(file->fd, bytes.data() + done, wanted - done);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put < 0) {
                return errno;
            }
            done += static_cast<size_t>(put);
        }
        return 0;
    });
    if (error != DosError::None) {
        return failed<uint16_t>(error);
    }
    return {static_cast<uint16_t>(done), DosError::None};
}

// At position 100 a 500-byte file is cut to 100 bytes; at position 800 it grows to 800, the new
// part reading as zeros. The position itself does not move.
DosError FileService::truncateHere(OpenFile& file) {
    return m_calls.run({file.host, file.drive, Direction::Write}, [&] {
        const off_t here = ::lseek(file.fd, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(file.fd, here) != 0) {
            return errno;
        }
        return 0;
    });
}

DosResult<uint32_t> FileService::seek(FileHandle handle, int32_t offset, SeekFrom from) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return failed<uint32_t>(DosError::InvalidHandle);
    }
    int64_t base = 0;
    // Kept in 64 bits so that adding base and offset can't wrap before the range check.
    int64_t distance = offset;
    switch (from) {
        case SeekFrom::Start:
            // From the start the offset is unsigned: -1 becomes 4294967295, the highest position
            // allowed. The other two origins keep the sign, so position 10 with offset -4 gives 6.
            distance = static_cast<uint32_t>(offset);
            break;
        case SeekFrom::Current:
            // Moving by zero only asks for the position; nothing changes until the final lseek, so
            // a refused seek leaves the file where it was.
            base = ::lseek(file->fd, 0, SEEK_CUR);
            break;
        case SeekFrom::End: {
            struct stat info {};
            base = ::fstat(file->fd, &info) == 0 ? info.st_size : -1;
            break;
        }
        default:
            return failed<uint32_t>(DosError::InvalidFunction);
    }
    const int64_t target = base + distance;
    // base is tested on its own because a failed query gives -1, and with a distance of 5 the
    // target would be 4 and look valid. A target beyond the end of the file is accepted.
    if (base < 0 || target < 0 || target > MaxDosPosition) {
        return failed<uint32_t>(DosError::InvalidFunction);
    }
    if (::lseek(file->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
        return failed<uint32_t>(extendedErrorFor(errno, DosError::InvalidHandle));
    }
    return {static_cast<uint32_t>(target), DosError::None};
}

DosError FileService::commit(FileHandle handle) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return DosError::InvalidHandle;
    }
    // fsync waits until the host has passed the file's data and metadata to the storage device.
    return m_calls.run({file->host, file->drive, Direction::Write},
                       [&] { return ::fsync(file->fd) == 0 ? 0 : errno; });
}

DosResult<DosStamp> FileService::stamp(FileHandle handle) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return failed<DosStamp>(DosError::InvalidHandle);
    }
    struct stat info {};
    const DosError error = m_calls.run({file->host, file->drive, Direction::Read},
                                       [&] { return ::fstat(file->fd, &info) == 0 ? 0 : errno; });
    if (error != DosError::None) {
        return failed<DosStamp>(error);
    }
    // Reached only after fstat succeeded, so info is filled in.
    return {packStamp(info.st_mtime), DosError::None};
}

DosError FileService::setStamp(FileHandle handle, DosStamp stamp) {
    OpenFile* file = m_handles.find(handle);
    if (file == nullptr) {
        return DosError::InvalidHandle;
    }
    const std::time_t when = unpackStamp(stamp);
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    const DosError error = m_calls.run({file->host, file->drive, Direction::Write}, [&] {
        return ::futimens(file->fd, times) == 0 ? 0 : errno;
    });
    // Remembered only when the host accepted the time. Clearing the flag means writes made before
    // this call need no repair, while the next write sets it again and close then reapplies this
    // time.
    if (error == DosError::None) {
        file->keptTime = when;
        file->writtenSinceKept = false;
    }
    return error;
}

}  // namespace pc::dos
