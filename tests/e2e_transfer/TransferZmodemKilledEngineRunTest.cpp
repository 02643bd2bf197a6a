// The transfer engine killed from outside in the middle of a Z-Modem
// download in the real program: kavro goes on with the call up, the
// window ends as after a failed transfer, and the terminal shows what the
// BBS sends next and sends what the user types.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {
namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;
using namespace std::chrono_literals;

constexpr size_t FileBytes = 2 * 1024 * 1024;

// The parent process of `pid` as /proc/PID/stat gives it (0 when gone).
pid_t parentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(file, stat);
    // pid (command) state parent ...: the command may hold spaces and
    // parentheses, so the fields are counted from its last ')'.
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) {
        return 0;
    }
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The processes whose parent is `parent`, and whose program is `exe` when
// one is given.
std::vector<pid_t> childrenOf(pid_t parent, const std::filesystem::path& exe = {}) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (parentOf(pid) != parent) {
            continue;
        }
        if (exe.empty() || std::filesystem::read_symlink(entry.path() / "exe", error) == exe) {
            found.push_back(pid);
        }
    }
    return found;
}

// The engine of the kavro this test started: KAVRO.OVL from this test's
// directory, a child of one of this process's children.
pid_t engineOf(const std::filesystem::path& engine) {
    for (const pid_t kavro : childrenOf(::getpid())) {
        const auto engines = childrenOf(kavro, engine);
        if (!engines.empty()) {
            return engines.front();
        }
    }
    return 0;
}

// The BBS's sender has sent the whole file by the time of the kill: what
// the engine did not take (over a megabyte in the call's buffers) still
// comes, and drawn as text with its bells it would keep the menu off the
// screen for minutes. The terminal cancels the transfer and throws that
// away before the window closes.
TEST(TransferZmodemKilledEngine, KavroKeepsTheCallAndTheTerminal) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    TempDir dir("kavro-e2e-killed");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    dir.write("peer/BIG.BIN", patterned(FileBytes, 8));
    // When the transfer breaks off the BBS shows its menu again every two
    // seconds until the user's line comes (ended by the CR the terminal's
    // Enter sends).
    const std::string peer =
        "sz -q -b BIG.BIN; "
        "(while :; do printf '\\033[2J\\033[10;1HBack at the menu'; sleep 2; done) & menu=$!; "
        "while read -r -d $'\\r' line; do case \"$line\" in *hello*) kill $menu; wait $menu; "
        "printf '\\r\\nGot hello'; sleep 8; exit 0;; esac; done";
    auto bridge = TelnetBridge::start(dir / "peer", {"bash", "-c", peer});
    ASSERT_TRUE(bridge);

    // Once data flows the engine is killed; the BBS's sz, which would wait
    // long for an answer that no longer comes, is ended with it.
    std::error_code error;
    const auto engine = std::filesystem::canonical(dir / "KAVRO.OVL", error);
    std::atomic<bool> stop{false};
    std::atomic<bool> killed{false};
    std::thread killer([&] {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!stop && std::chrono::steady_clock::now() < end) {
            std::error_code missing;
            const uintmax_t received = std::filesystem::file_size(dir / "BIG.BIN", missing);
            if (!missing && received > 256 * 1024) {
                if (const pid_t pid = engineOf(engine); pid > 0) {
                    ::kill(pid, SIGKILL);
                    for (const pid_t sz : childrenOf(bridge->pid())) {
                        ::kill(sz, SIGKILL);
                    }
                    killed = true;
                    return;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    });

    std::string script = dialScript(bridge->port());
    script += ZmodemDownload;
    script += "waittext 182 59 \"BIG.BIN\" timeout 30s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 90s\n";
    script += MenuSeen;
    script += "waittext 22 73 \"Online\"\n";
    script += "type \"hello\\r\"\n";
    script += "waittext 208 0 \"Got hello\" timeout 20s\n";
    script += Leave;
    const RunResult r = runKavro(dir, script, Unpaced);
    stop = true;
    killer.join();
    EXPECT_TRUE(killed) << "the engine was not found running";

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(15s), std::optional(0));
    // What arrived before the kill is kept, never the whole file.
    const uintmax_t kept = std::filesystem::file_size(dir / "BIG.BIN", error);
    EXPECT_FALSE(error) << "nothing was kept";
    EXPECT_GT(kept, 256u * 1024);
    EXPECT_LT(kept, FileBytes);
}

}  // namespace
}  // namespace transfer::test
