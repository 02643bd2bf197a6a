#pragma once
// What the Z-Modem runs of the real program share: a program directory set
// up for 115200 bit/s with blank transfer directories (files go to and come
// from the program's directory), the engine beside the program, the dial
// and leave scripts, the BBS's menu after a transfer, and file dates.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {

inline bool haveLrzsz() {
    return std::system("command -v sz >/dev/null && command -v rz >/dev/null") == 0;
}

// Every byte value, ZMODEM's escaped ones (18h, 11h, 13h, 8Dh ...) included.
inline std::string patterned(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761U + 1;
    for (auto& c : s) {
        x = x * 1103515245U + 12345U;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

inline void writeConfig(const kavro::test::TempDir& dir) {
    config::ConfigRecord record;
    record.setOption(config::Field::BaudRate, 9);
    for (const auto& field : {config::Field::UploadDirectory, config::Field::DownloadDirectory}) {
        auto bytes = record.field(field);
        std::fill(bytes.begin(), bytes.end(), uint8_t{' '});
    }
    const auto bytes = record.bytes();
    dir.write("KAVRO.INI", std::string(bytes.begin(), bytes.end()));
}

struct KavroRun {
    bool paced = true;
    std::vector<std::pair<std::string, std::string>> environment;
};

// The real kavro, headless, with the modem on COM1.
inline kavro::test::RunResult runKavro(const kavro::test::TempDir& dir, const std::string& script,
                                       const KavroRun& how = {}) {
    dir.write("run.script", script);
    kavro::test::RunOptions options;
    options.arguments = {
        "--pc-program-dir", dir.path().string(),
        "--pc-script",      (dir / "run.script").string(),
        "--pc-set",         "com1.socket=" + (dir / "modem" / "com1.sock").string()};
    if (!how.paced) {
        options.arguments.insert(options.arguments.end(), {"--pc-set", "com1.paced=no"});
    }
    options.environment = how.environment;
    options.workingDirectory = dir.path();
    options.timeout = std::chrono::seconds(180);
    return kavro::test::runProcess(kavro::test::builtProgram("kavro"), options);
}

inline std::string dialScript(uint16_t port) {
    return "wait 500ms\nkey a\nwaittext 440 1 \"Dial\"\ntype \"ATDT127.0.0.1:" +
           std::to_string(port) + "\\r\"\nwaittext 22 73 \"Online\" timeout 30s\n";
}

// PgDn, Z-Modem, and the sender names the file.
inline constexpr const char* ZmodemDownload =
    "key PgDn\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\nkey Enter\n"
    "waittext 166 59 \"Z-Modem\" timeout 30s\n";

inline constexpr const char* Leave =
    "key Alt-X\nwaittext 460 17 \"Jump-OS\"\nkey e\nexit 0 timeout 20s\n";

// After the transfer the BBS puts its menu at row 10 of the terminal
// (pixel row 48 + 9 * 16), where the terminal must draw it.
inline constexpr const char* MenuAgain =
    "sleep 2; printf '\\033[2J\\033[10;1HBack at the menu'; sleep 8";
inline constexpr const char* MenuSeen = "waittext 192 0 \"Back at the menu\" timeout 30s\n";

inline void setDate(const std::filesystem::path& file, time_t when) {
    utimbuf times{when, when};
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

inline time_t dateOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        return 0;
    }
    return st.st_mtime;
}

}  // namespace transfer::test
