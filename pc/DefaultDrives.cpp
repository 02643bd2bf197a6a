/*
 * Turns host folders into the drive table of a run. homeFolder finds the home, userFolder makes a
 * folder below it, and applyDefaultDrives takes that folder for C: and then makes sure some drive
 * covers the program folder. An empty path stands for failure between these steps, and C: is then
 * left as it was.
 */
#include "pc/DefaultDrives.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace pc {
namespace {

// Follows symbolic links in the part that exists, so two spellings of one folder compare equal; on
// an error it only tidies the path as text.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path result = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : result;
}

// True when path is root or lies below it.
bool holds(const std::filesystem::path& root, const std::filesystem::path& path) {
    const std::filesystem::path r = resolved(root);
    const std::filesystem::path p = resolved(path);
    auto ri = r.begin();
    auto pi = p.begin();
    for (; ri != r.end(); ++ri, ++pi) {
        if (ri->empty()) {
            continue;
        }
        // Whole components are compared, so /home/al holds /home/al/x but not /home/alan.
        if (pi == p.end() || *ri != *pi) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::filesystem::path homeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    if (const passwd* entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

std::filesystem::path userFolder(const std::filesystem::path& home, std::string& problem) {
    if (home.empty() || !home.is_absolute()) {
        problem = "no home folder";
        return {};
    }
    const std::filesystem::path folder = home / UserFolderName;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The result is judged by what is there now: an existing folder passes, a plain file of that
    // name fails.
    if (!std::filesystem::is_directory(folder, ec)) {
        problem = "cannot make " + folder.string();
        return {};
    }
    return folder;
}

void applyDefaultDrives(PlatformConfig& config, const std::filesystem::path& userFolder) {
    if (!config.driveCGiven && !userFolder.empty()) {
        config.drives['C'] = userFolder;
    }
    // Runs after C: is set, so a program inside the user folder needs no extra drive.
    for (const auto& [letter, root] : config.drives) {
        if (holds(root, config.programDirectory)) {
            return;
        }
    }
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (!config.drives.contains(letter)) {
            config.drives[letter] = config.programDirectory;
            return;
        }
    }
}

}  // namespace pc
