/*
 * Looks up host entries for DOS names. lookUpName tries the exact spelling first and falls back to
 * a full listDirectory scan. Only listDirectory hands out the host error; entryKind reports a
 * failed stat as Missing, and lookUpName turns a failed listing into nullopt.
 */
#include "pc/dos/HostDirectory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "pc/dos/DosName.h"

namespace pc::dos {

EntryKind entryKind(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return EntryKind::Missing;
    }
    if (S_ISREG(info.st_mode)) {
        return EntryKind::File;
    }
    if (S_ISDIR(info.st_mode)) {
        return EntryKind::Directory;
    }
    return EntryKind::Other;
}

int listDirectory(const std::filesystem::path& dir, std::vector<std::string>& names) {
    names.clear();
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) {
        return errno;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(stream);
    return error;
}

std::optional<std::string> lookUpName(const std::filesystem::path& dir, std::string_view name) {
    struct stat info {};
    const std::filesystem::path exact = dir / std::string(name);
    if (::lstat(exact.c_str(), &info) == 0) {
        return std::string(name);
    }
    std::vector<std::string> names;
    if (listDirectory(dir, names) != 0) {
        return std::nullopt;
    }
    std::optional<std::string> best;
    for (std::string& candidate : names) {
        // With readme.txt and Readme.txt present, README.TXT finds Readme.txt, since capitals sort
        // first.
        if (equalsIgnoringCase(candidate, name) && (!best || candidate < *best)) {
            best = std::move(candidate);
        }
    }
    return best;
}

}  // namespace pc::dos
