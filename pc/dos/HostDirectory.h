#pragma once
// Small host directory queries for the path mapper and find-first.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

enum class EntryKind : uint8_t { Missing, File, Directory, Other };

// What a host path names, following symbolic links.
EntryKind entryKind(const std::filesystem::path& path);

// Entry names of a host directory without "." and ".."; returns 0 or the
// host error that stopped the listing.
int listDirectory(const std::filesystem::path& dir, std::vector<std::string>& names);

// The host name a DOS name stands for in dir: the name itself when it
// exists, else the byte-wise first entry equal to it ignoring case.
std::optional<std::string> lookUpName(const std::filesystem::path& dir, std::string_view name);

}  // namespace pc::dos
