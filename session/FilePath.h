#pragma once
// The 40-character path fields of the log and back-file dialogs: the default
// built from a directory setting, and the DOS path a field names.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace session {

inline constexpr size_t PathFieldLength = 40;
using PathField = std::array<uint8_t, PathFieldLength>;

// Blanks; then the directory setting up to its first space or NUL; then a
// backslash unless that text is a drive alone ("D:", "C:\": ":" second and
// at most three characters); then the file name and a NUL byte. An empty
// setting gives the root of the current drive.
[[nodiscard]] PathField defaultPath(std::span<const uint8_t> directorySetting,
                                    std::string_view fileName);

// The DOS path in a field: up to its first NUL, trailing blanks removed.
[[nodiscard]] std::string fieldPath(std::span<const uint8_t> field);

}  // namespace session
