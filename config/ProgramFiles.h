#pragma once
// Paths of the files that live beside the program file.

#include <string>
#include <string_view>

namespace pc {
class Dos;
}

namespace config {

inline constexpr std::string_view ConfigFileName = "KAVRO.INI";
inline constexpr std::string_view PhoneBookFileName = "KAVRO.FON";
inline constexpr std::string_view MacroFileName = "KAVRO.KEY";
inline constexpr std::string_view EngineFileName = "KAVRO.OVL";

// The program's DOS path up to and including its last "\", then the name.
// The whole path is kept, however long (host directories are often deeper
// than DOS's 80 characters).
[[nodiscard]] std::string programFilePath(std::string_view programDosPath, std::string_view fileName);
[[nodiscard]] std::string programFilePath(const pc::Dos& dos, std::string_view fileName);

}  // namespace config
