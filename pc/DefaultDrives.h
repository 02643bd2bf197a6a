#pragma once
// The drives a run gets when its settings leave C: alone: C: is the user's
// KavroTerm folder (~/KavroTerm, created on first start), so logs, back
// files and downloads land in one folder the user can find, and the DOS
// current directory starts at its root (unless the run starts inside it).
// The program folder must be reachable by a DOS path, so when no drive
// holds it, it gets the first free letter from D:.

#include <filesystem>
#include <string>

#include "pc/PlatformConfig.h"

namespace pc {

inline constexpr std::string_view UserFolderName = "KavroTerm";

// home/KavroTerm, created when missing. Empty (with a reason) when there is
// no home or the folder cannot be made.
std::filesystem::path userFolder(const std::filesystem::path& home, std::string& problem);

// The home from $HOME, else the user's password entry.
std::filesystem::path homeFolder();

// Puts the user folder at C: unless the settings named C:, then gives the
// program folder a drive when none holds it.
void applyDefaultDrives(PlatformConfig& config, const std::filesystem::path& userFolder);

}  // namespace pc
