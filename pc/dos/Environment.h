#pragma once
// The program's DOS environment: its variables (COMSPEC), its own path, and
// the environment block as DOS 3+ builds it, for programs that read it:
//
//   "NAME=value" NUL ... NUL   the variables, then an empty string
//   word 0001h                 one string follows
//   "C:\DIR\PROGRAM" NUL       the program's own path in DOS form
//
// COMSPEC names a host program (the user's $SHELL, else /bin/sh): child
// programs run on the host.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos {

// $SHELL when it is set and not empty, else /bin/sh.
std::string defaultComspec();

// The running executable's own path (from /proc/self/exe).
std::filesystem::path runningProgramPath();

class Environment {
public:
    Environment(std::string comspec, std::filesystem::path programPath, std::string programDosPath);

    // Variable names are matched without regard to case, as DOS stores
    // them in capitals; "" when not set.
    std::string variable(std::string_view name) const;
    const std::filesystem::path& programPath() const { return m_programPath; }
    const std::string& programDosPath() const { return m_programDosPath; }
    std::vector<uint8_t> block() const;

private:
    std::map<std::string, std::string> m_variables;  // names in capitals
    std::filesystem::path m_programPath;
    std::string m_programDosPath;
};

}  // namespace pc::dos
