/*
 * Runs programs for the tests in two ways. runProcess waits for the end and collects both outputs
 * through pipes under a time limit; ChildProcess lets the child run on beside the test and sends
 * its output to files that can be read meanwhile. The headless and shell helpers only prepare
 * arguments for runProcess. Both ways pass on the test's environment with the given variables
 * replacing those of the same name. TempDir is the folder such runs live in, and it ends modems
 * left on sockets inside it before it disappears.
 */
#include "tests/support/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/LeftModems.h"

extern char** environ;

namespace kavro::test {

TempDir::TempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in place, so the string holds the real folder name only
    // after the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // A modem a run started on a socket in here would outlive the test.
    endModemsServing(m_path);
    std::error_code ec;
    // The error code form does not throw on a file that cannot be removed, which matters in a
    // destructor.
    std::filesystem::remove_all(m_path, ec);
}

void TempDir::write(std::string_view name, std::string_view content) const {
    const auto file = m_path / name;
    // The name may contain folders: "modem/a.txt" creates "modem" first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempDir::read(std::string_view name) const {
    std::ifstream in(m_path / name, std::ios::binary);
    std::ostringstream text;
    // A missing file gives an empty string, the same as an empty one.
    text << in.rdbuf();
    return text.str();
}

RunResult runProcess(const std::filesystem::path& program, const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child, and out of others started
    // meanwhile; the copies made with dup2 below do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once the list is complete, since a growing vector moves its strings.
    // The strings must live until the spawn call has returned.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        env[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    // Given variables come second and win: A=1 inherited and A=2 given leaves a single A=2.
    for (const auto& [k, v] : options.environment) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads end of file at once and cannot take input from the terminal the tests run
    // in.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (!options.workingDirectory.empty()) {
        // The actions are carried out in the child before the program is loaded, so a relative
        // program path would be looked up from this folder.
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // posix_spawn returns the error number itself and does not set errno. A failed start is
    // reported through the error text, not by an exception.
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "cannot start " + program.string() + ": " + std::strerror(rc);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // Both pipes are polled together: reading one to its end first could leave the child stuck on
    // the other once that is full.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The rest is cut to whole milliseconds, so with 0.4 ms left the time already counts as
        // up. What was read until then stays in the result.
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        const int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up is handled by reading too, since output may still be in the pipe; only a
            // read of 0 bytes closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // Poll skips negative descriptors, so the other pipe is served alone from here on.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0)
            ::close(fd.fd);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code, so the result keeps its initial one.
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

RunResult runHeadless(const std::filesystem::path& program, std::string_view script,
                      const TempDir& programDirectory, const std::vector<std::string>& settings,
                      const std::vector<std::string>& arguments,
                      std::chrono::milliseconds timeout,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
    programDirectory.write("run.script", script);
    RunOptions options;
    options.arguments = {"--pc-program-dir", programDirectory.path().string(), "--pc-script",
                         (programDirectory / "run.script").string()};
    // Each setting gets its own option: a=1 and b=2 become --pc-set a=1 --pc-set b=2. The caller's
    // own arguments follow after them.
    for (const std::string& s : settings) {
        options.arguments.push_back("--pc-set");
        options.arguments.push_back(s);
    }
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = programDirectory.path();
    options.environment = environment;
    options.timeout = timeout;
    return runProcess(program, options);
}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                  const RunOptions& options,
                                                  const std::vector<int>& inherit) {
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Inherited entries are left out when a given variable has the same name, as two entries
        // for one name would leave it open which one the child sees.
        for (const auto& [k, v] : options.environment) replaced |= k == key;
        if (!replaced)
            envStrings.push_back(entry);
    }
    for (const auto& [k, v] : options.environment) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Files need nobody to empty them, so the child cannot block on a full pipe while the test
    // does other things.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (child->m_files / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (child->m_files / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    // The flag is cleared in the test process itself just for the spawn, so that the child keeps
    // these descriptors under the same numbers. It is set again afterwards, whatever it was
    // before, to keep them from children started later.
    for (int fd : inherit) {
        ::fcntl(fd, F_SETFD, 0);
    }
    pid_t pid = -1;
    // Unlike runProcess, this searches the PATH for a name without a slash.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : inherit) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (rc != 0) {
        return nullptr;
    }
    child->m_pid = pid;
    return child;
}

ChildProcess::~ChildProcess() {
    // Once the child has been reaped its number may belong to another process, so it must not be
    // signalled any more. Otherwise it is killed and collected here, leaving no zombie.
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void ChildProcess::signal(int number) const {
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, number);
    }
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Asks before looking at the clock, so a timeout of zero still tells whether the child has
        // ended.
        const pid_t got = ::waitpid(m_pid, &status, WNOHANG);
        if (got == m_pid) {
            m_reaped = true;
            // -1 stands for an end by signal, while an empty result means still running at the
            // deadline. The status can be collected only once, so keep the returned value and do
            // not ask again.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string ChildProcess::out() const {
    return m_files.read("out");
}
std::string ChildProcess::err() const {
    return m_files.read("err");
}

RunResult runShell(const std::string& command, std::chrono::milliseconds timeout) {
    RunOptions options;
    options.arguments = {"-c", command};
    options.timeout = timeout;
    return runProcess("/bin/sh", options);
}

std::filesystem::path builtProgram(std::string_view name) {
    return std::filesystem::path(KAVRO_BIN_DIR) / name;
}

bool placeEngine(const TempDir& programDirectory) {
    // A copy: the virtual PC's drive does not follow a link that leads out
    // of it, so a link to the build output would be no engine at all.
    std::error_code error;
    std::filesystem::copy_file(builtProgram("KAVRO.OVL"), programDirectory / "KAVRO.OVL",
                               std::filesystem::copy_options::overwrite_existing, error);
    // False if the engine could not be copied, for example because it has not been built; nothing
    // is thrown for that.
    return !error;
}

}  // namespace kavro::test
