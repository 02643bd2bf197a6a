#pragma once
// What the Z-Modem runs of the real program share, beside the end-to-end
// rig: a program directory set up for 115200 bit/s with blank transfer
// directories (files go to and come from the program's directory), the
// engine beside the program, a run with the modem paced or not and with
// host variables such as TZ, the BBS's menu after a transfer, and file
// dates.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {

using kavro::test::haveLrzsz;
using kavro::test::patterned;

inline void writeConfig(const kavro::test::TempDir& dir) {
    kavro::test::writeSettings(dir, [](config::ConfigRecord& record) {
        record.setOption(config::Field::BaudRate, 9);
        kavro::test::putText(record.field(config::Field::UploadDirectory), "");
        kavro::test::putText(record.field(config::Field::DownloadDirectory), "");
    });
}

struct KavroRun {
    bool paced = true;
    std::vector<std::pair<std::string, std::string>> environment;
    std::chrono::seconds timeout{180};
};

// The modem passes the call's bytes as fast as they come.
inline const KavroRun Unpaced{.paced = false, .environment = {}};

// The real kavro, headless, with the modem on COM1.
inline kavro::test::RunResult runKavro(const kavro::test::TempDir& dir, const std::string& script,
                                       const KavroRun& how = {}) {
    dir.write("run.script", script);
    kavro::test::RunOptions options;
    options.arguments = {"--pc-program-dir", dir.path().string(),
                         "--pc-script",      (dir / "run.script").string(),
                         "--pc-set",         kavro::test::modemSocketSetting(dir)};
    if (!how.paced) {
        options.arguments.insert(options.arguments.end(), {"--pc-set", "com1.paced=no"});
    }
    options.environment = how.environment;
    options.workingDirectory = dir.path();
    options.timeout = how.timeout;
    return kavro::test::runProcess(kavro::test::builtProgram("kavro"), options);
}

inline std::string dialScript(uint16_t port) {
    return kavro::test::TitleDismissed + kavro::test::typeDial(port) + kavro::test::WaitOnline;
}

// PgDn, Z-Modem, and the sender names the file.
inline constexpr const char* ZmodemDownload =
    "key PgDn\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\nkey Enter\n"
    "waittext 166 59 \"Z-Modem\" timeout 30s\n";
// The sender's start, arriving a moment after the call is up, opens the
// download window by itself.
inline constexpr const char* SenderStarts =
    "waittext 166 44 \"Protocol\" timeout 30s\nwaittext 166 59 \"Z-Modem\" timeout 10s\n";

inline constexpr const char* Leave = kavro::test::LeaveProgram;

// After the transfer, once the window has closed, the BBS puts its menu at
// row 10 of the terminal (pixel row 48 + 9 * 16), where the terminal must
// draw it.
inline constexpr const char* MenuAgain =
    "sleep 4; printf '\\033[2J\\033[10;1HBack at the menu'; sleep 8";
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
