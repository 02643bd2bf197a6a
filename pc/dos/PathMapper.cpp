/*
 * Turns DOS paths into host paths and back for a set of drive letters, each bound to a host
 * folder. A DOS path is first taken apart as text by split, which fills in the current drive and
 * directory, and is then walked by resolve one component at a time on the host, where names are
 * matched and links checked. changeDirectory stores the host spellings resolve found, and split
 * starts later relative paths from them. Roots are made canonical once, in the constructor, so
 * comparing components is enough to tell whether a host path lies inside a drive.
 */
#include "pc/dos/PathMapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "pc/Ascii.h"
#include "pc/dos/DosName.h"
#include "pc/dos/HostDirectory.h"

namespace pc::dos {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Makes a path absolute and follows its links, so that two names of one folder compare equal
// component by component. weakly_canonical accepts a path whose tail does not exist; if it fails,
// the absolute path is only tidied as text.
std::filesystem::path canonicalDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) {
        absolute = dir;
    }
    std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

std::filesystem::path hostWorkingDirectory() {
    // The error code form keeps current_path from throwing when the working directory has been
    // removed.
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path("/") : cwd;
}

// The components of path below root, or nullopt when path is not inside it.
std::optional<std::vector<std::string>> componentsBelow(const std::filesystem::path& root,
                                                        const std::filesystem::path& path) {
    // Comparing whole components keeps /srv/dos2 from counting as inside /srv/dos, which a plain
    // string prefix would allow. With root /srv/dos, the path /srv/dos/GAMES/A gives GAMES, A; the
    // root itself gives an empty list, which is not nullopt.
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) {
            continue;  // a trailing separator of the root
        }
        if (p == path.end() || *r != *p) {
            return std::nullopt;
        }
    }
    std::vector<std::string> below;
    for (; p != path.end(); ++p) {
        if (!p->empty()) {
            below.push_back(p->string());
        }
    }
    return below;
}

// A symbolic link inside a drive may point anywhere on the host; it counts
// only when what it finally names lies inside the drive's folder, so a
// name never reads, creates or enters anything outside the drive.
bool staysInside(const std::filesystem::path& root, const std::filesystem::path& entry) {
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it. A missing name or one that is no
    // link passes at once, because resolve has already checked the folders above it.
    if (::lstat(entry.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return true;
    }
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::weakly_canonical(entry, ec);
    // A failure to resolve the link counts as outside.
    return !ec && componentsBelow(root, target).has_value();
}

// The root, an empty list, gives an empty string, and no result starts with a separator.
std::string joinDos(const std::vector<std::string>& components) {
    std::string joined;
    for (const std::string& c : components) {
        if (!joined.empty()) {
            joined += '\\';
        }
        joined += c;
    }
    return joined;
}

}  // namespace

PathMapper::PathMapper(const std::map<char, std::filesystem::path>& drives,
                       const std::filesystem::path& workingDirectory) {
    for (const auto& [letter, dir] : drives) {
        // Letters are folded here so that later lookups can rely on keys 'A' to 'Z'. If the map
        // holds both 'C' and 'c', the lower-case entry comes later in map order and replaces the
        // other.
        const char drive = asciiUpper(letter);
        if (drive >= 'A' && drive <= 'Z') {
            m_drives[drive] = Drive{canonicalDirectory(dir), {}};
        }
    }
    if (!m_drives.empty()) {
        // Without a C drive the lowest mapped letter is the default. With no drives at all
        // m_current stays 'C', which mappedDrive then reports as not mapped.
        m_current = m_drives.contains('C') ? 'C' : m_drives.begin()->first;
    }
    // Start on the drive that holds the host working directory, the deepest
    // root winning when drives nest.
    const std::filesystem::path cwd =
        canonicalDirectory(workingDirectory.empty() ? hostWorkingDirectory() : workingDirectory);
    size_t bestDepth = 0;
    std::optional<std::vector<std::string>> bestBelow;
    for (const auto& [letter, drive] : m_drives) {
        auto below = componentsBelow(drive.root, cwd);
        // Depth counts the root's path components, "/" included. With C at /srv and D at /srv/dos,
        // the directory /srv/dos/GAMES is below both, at depths 2 and 3, so D becomes current with
        // GAMES as its directory.
        const auto depth = static_cast<size_t>(std::distance(drive.root.begin(), drive.root.end()));
        if (below && (!bestBelow || depth > bestDepth)) {
            bestDepth = depth;
            bestBelow = std::move(below);
            m_current = letter;
        }
    }
    if (bestBelow) {
        m_drives.at(m_current).current = std::move(*bestBelow);
    }
}

char PathMapper::mappedDrive(char drive) const {
    const char letter = drive == 0 ? m_current : asciiUpper(drive);
    // The result is either 0 or a key of m_drives, so callers that have ruled out 0 can use at()
    // without it throwing.
    return m_drives.contains(letter) ? letter : 0;
}

DosError PathMapper::selectDrive(char drive) {
    const char letter = mappedDrive(drive);
    if (letter == 0) {
        return DosError::InvalidDrive;
    }
    m_current = letter;
    return DosError::None;
}

const std::filesystem::path& PathMapper::root(char drive) const {
    // Nothing is folded or defaulted here: 0 or a lower-case letter makes at() throw.
    return m_drives.at(drive).root;
}

DosResult<std::string> PathMapper::currentDirectory(char drive) const {
    const char letter = mappedDrive(drive);
    if (letter == 0) {
        return {std::nullopt, DosError::InvalidDrive};
    }
    return {joinDos(m_drives.at(letter).current), DosError::None};
}

DosError PathMapper::changeDirectory(std::string_view dosPath) {
    const DosResult<ResolvedPath> resolved = resolve(dosPath, LastName::MustExist);
    if (!resolved.ok()) {
        // A missing last name and a refused link both become path not found; only an unmapped
        // drive keeps its own error.
        return resolved.error == DosError::InvalidDrive ? DosError::InvalidDrive
                                                        : DosError::PathNotFound;
    }
    if (entryKind(resolved->host) != EntryKind::Directory) {
        return DosError::PathNotFound;
    }
    // This sets the directory of the drive the path names, which need not be the current one:
    // "D:\GAMES" given on C changes D's directory and leaves C selected.
    m_drives.at(resolved->drive).current = resolved->components;
    return DosError::None;
}

DosResult<SplitPath> PathMapper::split(std::string_view dosPath) const {
    // DOS paths are ASCIIZ: a NUL ends the path.
    dosPath = dosPath.substr(0, dosPath.find('\0'));
    if (dosPath.empty() || dosPath.size() > MaxPathBytes) {
        return {std::nullopt, DosError::PathNotFound};
    }
    SplitPath out;
    out.drive = m_current;
    if (dosPath.size() >= 2 && dosPath[1] == ':') {
        out.drive = mappedDrive(dosPath[0]);
        if (out.drive == 0) {
            return {std::nullopt, DosError::InvalidDrive};
        }
        dosPath.remove_prefix(2);
    } else if (mappedDrive(0) == 0) {
        // With no drives mapped, the at() below would throw.
        return {std::nullopt, DosError::InvalidDrive};
    }
    // A path without a leading separator is relative, even after a drive letter: "D:A" starts from
    // D's current directory, "D:\A" from its root, and a bare "D:" names the current directory
    // itself.
    if (dosPath.empty() || !isSeparator(dosPath.front())) {
        out.components = m_drives.at(out.drive).current;
    }
    size_t start = 0;
    // Repeated or trailing separators yield empty parts, which are dropped. From GAMES\OLD, the
    // path "..\NEW\.\A" pops OLD and then adds NEW and A, giving GAMES, NEW, A.
    while (start <= dosPath.size()) {
        size_t end = start;
        while (end < dosPath.size() && !isSeparator(dosPath[end])) {
            ++end;
        }
        const std::string_view part = dosPath.substr(start, end - start);
        if (part == "..") {
            if (!out.components.empty()) {
                out.components.pop_back();  // at the root, ".." stays there
            }
        } else if (!part.empty() && part != ".") {
            out.components.emplace_back(part);
        }
        start = end + 1;
    }
    return {std::move(out), DosError::None};
}

DosResult<ResolvedPath> PathMapper::resolve(std::string_view dosPath, LastName last) const {
    DosResult<SplitPath> parts = split(dosPath);
    if (!parts.ok()) {
        return {std::nullopt, parts.error};
    }
    return resolve(*parts, last);
}

DosResult<ResolvedPath> PathMapper::resolve(const SplitPath& path, LastName last) const {
    ResolvedPath out;
    out.drive = path.drive;
    out.host = m_drives.at(path.drive).root;
    // A path with no components is the drive's root, which counts as existing without asking the
    // host.
    out.exists = true;
    for (size_t i = 0; i < path.components.size(); ++i) {
        const std::string& name = path.components[i];
        const bool isLast = i + 1 == path.components.size();
        if (!isValidComponent(name)) {
            return {std::nullopt, DosError::PathNotFound};
        }
        std::optional<std::string> hostName = lookUpName(out.host, name);
        if (!hostName) {
            // A missing folder on the way is path not found, while a missing last name is file not
            // found, or a new name if the caller allows one.
            if (!isLast) {
                return {std::nullopt, DosError::PathNotFound};
            }
            if (last == LastName::MustExist) {
                return {std::nullopt, DosError::FileNotFound};
            }
            out.exists = false;
            hostName = name;
        } else if (!staysInside(m_drives.at(path.drive).root, out.host / *hostName)) {
            // The link is refused before its name joins out.host, so the next lookup does not
            // search a folder outside the drive.
            return {std::nullopt, isLast ? DosError::AccessDenied : DosError::PathNotFound};
        } else if (!isLast && entryKind(out.host / *hostName) != EntryKind::Directory) {
            return {std::nullopt, DosError::PathNotFound};
        }
        // From here on the host's own spelling is used, so "readme.txt" can reach a host file
        // named README.TXT.
        out.host /= *hostName;
        out.components.push_back(std::move(*hostName));
    }
    return {std::move(out), DosError::None};
}

std::string PathMapper::dosForm(const std::filesystem::path& hostPath) const {
    const std::filesystem::path normal = canonicalDirectory(hostPath);
    std::string best;
    size_t bestDepth = 0;
    for (const auto& [letter, drive] : m_drives) {
        const auto below = componentsBelow(drive.root, normal);
        const auto depth = static_cast<size_t>(std::distance(drive.root.begin(), drive.root.end()));
        // The deepest root wins, as in the constructor. best can double as the "found" flag
        // because a match holds at least the letter, colon and backslash.
        if (below && (best.empty() || depth > bestDepth)) {
            bestDepth = depth;
            best = std::string(1, letter) + ":\\" + joinDos(*below);
        }
    }
    return best;
}

}  // namespace pc::dos
