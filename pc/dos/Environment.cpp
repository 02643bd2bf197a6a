/*
 * Supplies the host shell and executable path, and packs the variables and the program's DOS path
 * into the bytes a DOS program reads. The constructor stores COMSPEC as the one variable; variable
 * and block both read the same map, so block writes names in sorted order.
 */
#include "pc/dos/Environment.h"

#include <cstdlib>
#include <system_error>

#include "pc/Ascii.h"

namespace pc::dos {

namespace {

void append(std::vector<uint8_t>& block, std::string_view text) {
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
}

}  // namespace

std::string defaultComspec() {
    const char* shell = std::getenv("SHELL");
    return (shell != nullptr && *shell != '\0') ? std::string(shell) : std::string("/bin/sh");
}

std::filesystem::path runningProgramPath() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed link read gives an empty path instead of an exception.
    return ec ? std::filesystem::path() : self;
}

Environment::Environment(std::string comspec, std::filesystem::path programPath,
                         std::string programDosPath)
    : m_programPath(std::move(programPath)), m_programDosPath(std::move(programDosPath)) {
    m_variables["COMSPEC"] = std::move(comspec);
}

std::string Environment::variable(std::string_view name) const {
    const auto it = m_variables.find(asciiUpper(name));
    return it == m_variables.end() ? std::string() : it->second;
}

std::vector<uint8_t> Environment::block() const {
    std::vector<uint8_t> out;
    for (const auto& [name, value] : m_variables) {
        append(out, name + "=" + value);
    }
    // This extra zero ends the list: "COMSPEC=/bin/sh" takes 15 bytes and its NUL, then come 00,
    // 01 00 and the path.
    out.push_back(0);
    out.push_back(0x01);  // count of strings after the variables, low byte first
    out.push_back(0x00);
    append(out, m_programDosPath);
    return out;
}

}  // namespace pc::dos
