/*
 * Finds modem processes by walking /proc and ends them in two stages. A process counts when its
 * executable is the one built here and its --socket argument lies in the given folder, so modems
 * of other tests are left alone. The processes need not be children of the test, so their end is
 * polled through /proc and not awaited with waitpid.
 */
#include "tests/support/LeftModems.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/ProgramRun.h"

namespace kavro::test {

namespace {

using namespace std::chrono_literals;

// The arguments of a running process, empty if it cannot be read.
std::vector<std::string> argumentsOf(const std::filesystem::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    // The arguments are separated by zero bytes: "a\0b\0" gives "a" and "b". A last argument
    // without its zero byte is still taken, as the end is limited to the size of the text.
    size_t start = 0;
    while (start < all.size()) {
        const size_t end = std::min(all.find('\0', start), all.size());
        arguments.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Purely a comparison of path text, nothing is looked up on disk. For the folder /tmp/a, the
    // path /tmp/a/m.sock becomes "m.sock" and is inside, while /tmp/ab/m.sock becomes
    // "../ab/m.sock" and is not. An absolute path against a relative one gives an empty result and
    // counts as outside.
    const auto relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Waits until every process has ended or the time is up; those left.
std::vector<pid_t> waitForEnds(std::vector<pid_t> pids, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Ended processes are dropped before the clock is read, so one that ends just at the limit
        // is not reported as left.
        std::erase_if(pids, processEnded);
        if (pids.empty() || std::chrono::steady_clock::now() > until) {
            return pids;
        }
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

bool processEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, command, state;
    // The command is in parentheses and has no blanks for our programs.
    if (!(stat >> number >> command >> state)) {
        return true;
    }
    // A zombie counts as ended: it stays listed until its parent collects it, and waiting for that
    // could use up the whole limit.
    return state == "Z" || state == "X";
}

std::vector<pid_t> modemsServing(const std::filesystem::path& folder) {
    std::error_code error;
    // The exe links in /proc hold resolved paths, so the built program's path is resolved too
    // before the two are compared.
    const auto modem = std::filesystem::weakly_canonical(builtProgram("kavro-modem"), error);
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::error_code unreadable;
        std::string exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable).string();
        // A program rebuilt while it runs shows as deleted.
        constexpr std::string_view Deleted = " (deleted)";
        if (exe.ends_with(Deleted)) {
            exe.resize(exe.size() - Deleted.size());
        }
        // The link cannot be read for processes of other users or ones that have just ended; they
        // are passed over.
        if (unreadable || exe != modem.string()) {
            continue;
        }
        const std::vector<std::string> arguments = argumentsOf(entry.path());
        // Stops one short of the end because the socket path is the argument after the option.
        for (size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] == "--socket" && inside(arguments[i + 1], folder)) {
                found.push_back(static_cast<pid_t>(std::stol(name)));
                break;
            }
        }
    }
    return found;
}

void endModemsServing(const std::filesystem::path& folder, std::chrono::milliseconds grace) {
    std::vector<pid_t> modems = modemsServing(folder);
    if (modems.empty()) {
        return;
    }
    for (const pid_t pid : modems) {
        ::kill(pid, SIGTERM);
    }
    // Only those still running after the grace time go on to SIGKILL. Both waits have the same
    // limit, so with 2000 ms the call takes about 4 s at the longest.
    modems = waitForEnds(std::move(modems), grace);
    for (const pid_t pid : modems) {
        ::kill(pid, SIGKILL);
    }
    (void)waitForEnds(std::move(modems), grace);
}

}  // namespace kavro::test
