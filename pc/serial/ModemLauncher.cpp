/*
 * Reaches a COM port's modem over a Unix socket, starting the modem program when nothing answers.
 * connectModem drives the rest: it picks the socket path, checks that the directory is private,
 * and tries to connect. Only if that fails does it find the program, spawn it, wait for its first
 * process to exit, check the directory again and connect once more. Failures come back as a null
 * or false result with the reason in the caller's error string.
 */
#include "pc/serial/ModemLauncher.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace pc::serial {

namespace {

using namespace std::chrono_literals;

// The modem reports ready (its first process exits) once its socket listens.
constexpr auto StartTimeout = 5s;
constexpr auto PollStep = 10ms;

// Waits for the launched process, killing it if it does not finish in time.
bool waitForStart(pid_t pid, std::string& error) {
    // The steady clock keeps the deadline right when the wall clock is changed during the wait.
    const auto end = std::chrono::steady_clock::now() + StartTimeout;
    for (;;) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the process still runs, so the loop can watch the
        // deadline instead of blocking.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                return true;
            }
            error = WIFEXITED(status) ? "kavro-modem failed (exit status " +
                                            std::to_string(WEXITSTATUS(status)) + ")"
                                      : "kavro-modem was killed by a signal";
            return false;
        }
        if (done < 0 && errno != EINTR) {
            error = std::string("waiting for kavro-modem: ") + std::strerror(errno);
            return false;
        }
        // Checked after the poll, so a process that has already finished is judged by its exit
        // status even past the deadline. The second waitpid reaps the killed process, which would
        // otherwise stay a zombie.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            error = "kavro-modem did not start in time";
            return false;
        }
        std::this_thread::sleep_for(PollStep);
    }
}

// The first directory with an executable match wins, so the caller's order is the priority. An
// empty directory is skipped because joining it with the name gives a relative path, looked up in
// the current directory.
std::filesystem::path findProgram(const ModemLaunch& launch) {
    for (const auto& directory : launch.programDirectories) {
        const auto candidate = directory / ModemProgramName;
        if (!directory.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool startModem(const std::filesystem::path& program, const ModemLaunch& launch,
                const std::filesystem::path& socket, std::string& error) {
    const std::string port = "COM" + std::to_string(launch.comNumber);
    std::vector<std::string> args = {program.string(), "--port", port, "--socket", socket.string()};
    if (!launch.configFile.empty()) {
        args.insert(args.end(), {"--config", launch.configFile.string()});
    }
    args.push_back("--detach");
    // These pointers lead into the strings of args, so args must not change or go away before the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so rc and not errno goes to strerror. It takes
    // program as a path, without a PATH search.
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        error = program.string() + ": " + std::strerror(rc);
        return false;
    }
    return waitForStart(pid, error);
}

}  // namespace

std::filesystem::path modemSocketDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "kavroterm";
    }
    return std::filesystem::path("/tmp") / ("kavroterm-" + std::to_string(::getuid()));
}

std::filesystem::path modemSocketPath(int comNumber) {
    return modemSocketDirectory() / ("modem-com" + std::to_string(comNumber) + ".sock");
}

// Uses lstat so that a symbolic link is seen as itself, not as the directory it leads to. Any
// group or other permission bit is refused: mode 0750 leaves 0050 after the mask and fails, 0700
// leaves 0.
std::string checkPrivateDirectory(const std::filesystem::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0) {
        return errno == ENOENT ? "" : directory.string() + ": " + std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode)) {
        return directory.string() + ": not a directory";
    }
    if (info.st_uid != ::getuid()) {
        return directory.string() + ": belongs to another user";
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        return directory.string() + ": open to other users (must be mode 0700)";
    }
    return "";
}

// Gives an empty path when the link cannot be read, which findProgram passes over.
std::filesystem::path executableDirectory() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self.parent_path();
}

std::unique_ptr<CableLine> connectModem(const ModemLaunch& launch, std::string& error) {
    const std::filesystem::path socket =
        launch.socket.empty() ? modemSocketPath(launch.comNumber) : launch.socket;
    // A socket in a directory others can write could be anyone's modem.
    if (std::string problem = checkPrivateDirectory(socket.parent_path()); !problem.empty()) {
        error = "modem socket directory " + problem;
        return nullptr;
    }
    std::string connectError;
    if (auto line = CableLine::connect(socket, connectError)) {
        return line;
    }
    const std::filesystem::path program = findProgram(launch);
    if (program.empty()) {
        error = std::string("no modem at ") + socket.string() + " and no " + ModemProgramName +
                " beside the program to start";
        return nullptr;
    }
    if (!startModem(program, launch, socket, error)) {
        return nullptr;
    }
    // The first check also passes for a missing directory. By now the modem may have created it,
    // so its owner and mode are checked before anything connects there.
    if (std::string problem = checkPrivateDirectory(socket.parent_path()); !problem.empty()) {
        error = "modem socket directory " + problem;
        return nullptr;
    }
    auto line = CableLine::connect(socket, connectError);
    if (!line) {
        error = "cannot reach the modem: " + connectError;
    }
    return line;
}

}  // namespace pc::serial
