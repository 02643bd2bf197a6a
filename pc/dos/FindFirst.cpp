/*
 * Finds one host file for a DOS pattern and reports a drive's free space. findFirst splits the
 * path, checks the drive, resolves the directory, gathers candidate names and lets firstMatch pick
 * one. Both entry points ask driveReady first and then make their main host call through
 * calls.run, so a critical error there can be retried.
 */
#include "pc/dos/FindFirst.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "pc/dos/DosName.h"
#include "pc/dos/FileStamp.h"
#include "pc/dos/HostDirectory.h"

namespace pc::dos {

namespace {

constexpr uint8_t AttributeReadOnly = 0x01;
constexpr uint8_t AttributeArchive = 0x20;

template <typename T>
DosResult<T> failed(DosError error) {
    return {std::nullopt, error};
}

// Takes a copy, because the wildcards are overwritten to let the component check judge the rest:
// A*.T?T is checked as AX.TXT.
bool isValidPattern(std::string pattern) {
    for (char& c : pattern) {
        if (c == '*' || c == '?') {
            c = 'X';
        }
    }
    return isValidComponent(pattern);
}

// The matching regular file whose name sorts first, with its status.
std::optional<std::string> firstMatch(const std::filesystem::path& dir,
                                      const std::vector<std::string>& names,
                                      std::string_view pattern, struct stat& info) {
    std::optional<std::string> best;
    struct stat candidateInfo {};
    for (const std::string& name : names) {
        // The name comparison comes first, so stat runs only for names that could replace the
        // current best.
        if ((best && name >= *best) || !matchesWildcard(pattern, name)) {
            continue;
        }
        // best and info change together, so the status belongs to the returned name. An entry that
        // vanished since the listing fails stat and is passed over.
        if (::stat((dir / name).c_str(), &candidateInfo) == 0 && S_ISREG(candidateInfo.st_mode)) {
            best = name;
            info = candidateInfo;
        }
    }
    return best;
}

}  // namespace

DosResult<FindResult> findFirst(const PathMapper& paths, HostCalls& calls,
                                std::string_view dosPattern) {
    DosResult<SplitPath> split = paths.split(dosPattern);
    if (!split.ok()) {
        return failed<FindResult>(split.error);
    }
    const DosError ready =
        calls.driveReady(paths.root(split->drive), split->drive, Direction::Read);
    if (ready != DosError::None) {
        return failed<FindResult>(ready);
    }
    SplitPath dirPart = *split;
    // A bare root leaves no component to serve as the pattern, and back() on an empty vector is
    // undefined.
    if (dirPart.components.empty()) {
        return failed<FindResult>(DosError::NoMoreFiles);
    }
    const std::string pattern = dirPart.components.back();
    dirPart.components.pop_back();
    const DosResult<ResolvedPath> dir = paths.resolve(dirPart, LastName::MustExist);
    if (!dir.ok() || entryKind(dir->host) != EntryKind::Directory) {
        return failed<FindResult>(dir.error == DosError::InvalidDrive ? DosError::InvalidDrive
                                                                      : DosError::PathNotFound);
    }
    if (!isValidPattern(pattern)) {
        return failed<FindResult>(DosError::NoMoreFiles);
    }
    std::vector<std::string> names;
    // The lambda may run again after a retry, so both branches start by emptying names.
    const DosError error =
        calls.run({dir->host, dir->drive, Direction::Read, DosError::PathNotFound}, [&] {
            if (hasWildcards(pattern) || pattern.back() == '.') {
                return listDirectory(dir->host, names);
            }
            // A plain name finds what the path mapper would open.
            names.clear();
            if (std::optional<std::string> name = lookUpName(dir->host, pattern)) {
                names.push_back(std::move(*name));
            }
            // A name that is not found is no host error: names stays empty and the search ends
            // with NoMoreFiles below.
            return 0;
        });
    if (error != DosError::None) {
        return failed<FindResult>(error);
    }
    struct stat info {};
    std::optional<std::string> found = firstMatch(dir->host, names, pattern, info);
    if (!found) {
        return failed<FindResult>(DosError::NoMoreFiles);
    }
    FindResult result;
    result.name = std::move(*found);
    // Larger files report FFFFFFFFh; a bare cast would turn 4 GiB + 1 into a size of 1.
    result.size = info.st_size > std::numeric_limits<uint32_t>::max()
                      ? std::numeric_limits<uint32_t>::max()
                      : static_cast<uint32_t>(info.st_size);
    result.stamp = packStamp(info.st_mtime);
    result.attributes = AttributeArchive;
    if (::access((dir->host / result.name).c_str(), W_OK) != 0) {
        result.attributes |= AttributeReadOnly;
    }
    return {std::move(result), DosError::None};
}

DosResult<uint64_t> freeBytes(const PathMapper& paths, HostCalls& calls, char drive) {
    // 0 means the drive has no mapping and must be caught before the letter is used to look up a
    // root.
    const char letter = paths.mappedDrive(drive);
    if (letter == 0) {
        return failed<uint64_t>(DosError::InvalidDrive);
    }
    const std::filesystem::path& root = paths.root(letter);
    const DosError ready = calls.driveReady(root, letter, Direction::Read);
    if (ready != DosError::None) {
        return failed<uint64_t>(ready);
    }
    struct statvfs info {};
    const DosError error = calls.run({root, letter, Direction::Read, DosError::PathNotFound}, [&] {
        return ::statvfs(root.c_str(), &info) == 0 ? 0 : errno;
    });
    if (error != DosError::None) {
        return failed<uint64_t>(error);
    }
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize. Widening first
    // keeps the product in 64 bits: 2,000,000 blocks of 4096 bytes give 8,192,000,000.
    return {static_cast<uint64_t>(info.f_bavail) * info.f_frsize, DosError::None};
}

}  // namespace pc::dos
