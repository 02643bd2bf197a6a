#pragma once
// Drive letters, the current drive, a current directory per drive, and the
// mapping of DOS paths onto the host directories the drives stand for.
//
// "." and ".." are applied to the DOS path before anything touches the host,
// so no path climbs above its drive's root. Each existing component is then
// looked up case-insensitively in its host directory (the exact spelling wins
// when several host names differ only by case); a missing last component is
// kept as given, which is how new files get their names. A symbolic link
// whose target lies outside the drive's folder is refused (access denied
// as the last name, path not found on the way), so no name reaches beyond
// the drive for reading, creating or changing directory.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Dos.h"

namespace pc::dos {

// Longest DOS path accepted (PATH_MAX on Linux).
inline constexpr size_t MaxPathBytes = 4096;

struct ResolvedPath {
    char drive = 'C';
    std::filesystem::path host;           // absolute host path
    std::vector<std::string> components;  // host names below the drive root
    bool exists = false;                  // the path names an existing entry
};

// The DOS path taken apart: the drive and the components below its root,
// "." and ".." already applied. Components are not yet checked.
struct SplitPath {
    char drive = 'C';
    std::vector<std::string> components;
};

enum class LastName : uint8_t { MustExist, MayBeNew };

class PathMapper {
public:
    PathMapper(const std::map<char, std::filesystem::path>& drives,
               const std::filesystem::path& workingDirectory);

    char currentDrive() const { return m_current; }
    // 'A'..'Z' in either case, or 0 for the current drive; 0 when not mapped.
    char mappedDrive(char drive) const;
    DosError selectDrive(char drive);
    const std::filesystem::path& root(char drive) const;  // drive must be mapped
    DosResult<std::string> currentDirectory(char drive) const;
    DosError changeDirectory(std::string_view dosPath);

    DosResult<SplitPath> split(std::string_view dosPath) const;
    DosResult<ResolvedPath> resolve(std::string_view dosPath, LastName last) const;
    // Looks the components up on the host below the drive's root.
    DosResult<ResolvedPath> resolve(const SplitPath& path, LastName last) const;

    // "X:\dir\name" for a host path inside a mapped drive, "" otherwise.
    std::string dosForm(const std::filesystem::path& hostPath) const;

private:
    struct Drive {
        std::filesystem::path root;
        std::vector<std::string> current;  // host names below the root
    };

    std::map<char, Drive> m_drives;
    char m_current = 'C';
};

}  // namespace pc::dos
