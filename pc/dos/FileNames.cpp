/*
 * Renames and deletes regular files by their DOS names. Both operations resolve the names through
 * resolveReady, inspect the entry itself with entryOf, and only then make the host call through
 * m_calls.run, whose callable returns 0 or an errno value.
 */
#include "pc/dos/FileNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pc::dos {

namespace {

// A name that can't be examined keeps all three flags false, so callers that need a regular file
// refuse it.
struct Entry {
    bool exists = false;
    bool regular = false;
    bool readOnly = false;
};

// What the name itself is (a link is not followed: it is not a file).
Entry entryOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return {};
    }
    // Read-only means no write bit for owner, group or others: mode 0444 counts, 0644 does not.
    // The test is needed because the host's unlink and rename go by the directory's permissions,
    // not the file's.
    return {true, S_ISREG(info.st_mode), (info.st_mode & 0222) == 0};
}

// The host rename: RENAME_NOREPLACE leaves an existing name alone even when
// it appears between the check and the call.
int hostRename(const std::filesystem::path& from, const std::filesystem::path& to,
               RenameMode mode) {
    const unsigned flags = mode == RenameMode::KeepExisting ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) {
        return 0;
    }
    // A name that appeared after the caller's check gives the same access denied error as one
    // found by that check.
    return errno == EEXIST ? EACCES : errno;
}

}  // namespace

DosResult<ResolvedPath> FileNames::resolveReady(std::string_view dosPath, LastName last) {
    const DosResult<SplitPath> split = m_paths.split(dosPath);
    if (!split.ok()) {
        return {std::nullopt, split.error};
    }
    // The drive is checked before the name is looked up, so a drive that is not ready is reported
    // ahead of a missing file. Write applies to both callers, since each changes a directory.
    const DosError ready =
        m_calls.driveReady(m_paths.root(split->drive), split->drive, Direction::Write);
    if (ready != DosError::None) {
        return {std::nullopt, ready};
    }
    return m_paths.resolve(*split, last);
}

DosError FileNames::rename(std::string_view from, std::string_view to, RenameMode mode) {
    const DosResult<ResolvedPath> source = resolveReady(from, LastName::MustExist);
    if (!source.ok()) {
        return source.error;
    }
    const DosResult<ResolvedPath> target = resolveReady(to, LastName::MayBeNew);
    if (!target.ok()) {
        // The new name need not exist, so a not-found error on this side is reported as a path
        // problem.
        return target.error == DosError::FileNotFound ? DosError::PathNotFound : target.error;
    }
    if (source->drive != target->drive) {
        return DosError::NotSameDevice;
    }
    const Entry was = entryOf(source->host);
    if (!was.regular) {
        return DosError::AccessDenied;
    }
    const Entry existing = entryOf(target->host);
    // Even when replacing is allowed, a directory, a link or a read-only file stays in place.
    if (existing.exists &&
        (mode == RenameMode::KeepExisting || !existing.regular || existing.readOnly)) {
        return DosError::AccessDenied;
    }
    return m_calls.run({target->host, target->drive, Direction::Write, DosError::PathNotFound},
                       [&] { return hostRename(source->host, target->host, mode); });
}

DosError FileNames::remove(std::string_view dosPath) {
    const DosResult<ResolvedPath> path = resolveReady(dosPath, LastName::MustExist);
    if (!path.ok()) {
        return path.error;
    }
    const Entry entry = entryOf(path->host);
    if (!entry.regular || entry.readOnly) {
        return DosError::AccessDenied;
    }
    return m_calls.run({path->host, path->drive, Direction::Write},
                       [&] { return ::unlink(path->host.c_str()) == 0 ? 0 : errno; });
}

}  // namespace pc::dos
