/*
 * Starts host programs through posix_spawn and turns their results into DOS terms. A caller may
 * first open a pty and pass on its terminal path, or give three descriptors instead; spawnProcess
 * then lists the steps the child performs before its exec, in the order they were added. An error
 * number from the start becomes a DosError, and the status waitpid later gives becomes a DOS
 * return code. The environment is built separately and handed over in the request.
 */
#include "pc/exec/HostProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;

namespace pc::exec {

namespace {

// Signals whose disposition the child gets back as the default.
constexpr int DefaultSignals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGCHLD,
                                  SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGALRM};

// An entry without '=' is its own name, since find gives npos and substr then takes the whole
// string.
std::string nameOf(const std::string& assignment) {
    return assignment.substr(0, assignment.find('='));
}

}  // namespace

void Fd::reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

std::optional<Pty> openPty() {
    Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Both calls must succeed before the terminal side can be opened by its path; on failure Fd
    // closes the master.
    if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        return std::nullopt;
    }
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        return std::nullopt;
    }
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master.get(), TIOCSWINSZ, &size);
    ::fcntl(master.get(), F_SETFL, ::fcntl(master.get(), F_GETFL) | O_NONBLOCK);
    return Pty{std::move(master), name};
}

DosError dosErrorForSpawn(int hostError) {
    switch (hostError) {
        case ENOENT:
            return DosError::FileNotFound;
        case ENOTDIR:
            return DosError::PathNotFound;
        case ENOEXEC:
            return DosError::InvalidFormat;
        case ENOMEM:
        case EAGAIN:
            return DosError::InsufficientMemory;
        default:
            // EACCES, EPERM, EISDIR, ETXTBSY, ELOOP and the rest: not runnable.
            return DosError::AccessDenied;
    }
}

Spawned spawnProcess(const SpawnRequest& request) {
    if (request.argv.empty()) {
        return {-1, DosError::FileNotFound};
    }
    // A program started with SIGCHLD ignored would have its children reaped
    // by the kernel, and their exit status lost.
    struct sigaction child {};
    if (::sigaction(SIGCHLD, nullptr, &child) == 0 && child.sa_handler == SIG_IGN) {
        ::signal(SIGCHLD, SIG_DFL);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!request.terminalPath.empty()) {
        // Opened after setsid, the terminal becomes the controlling one.
        posix_spawn_file_actions_addopen(&actions, 0, request.terminalPath.c_str(), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, 0, 1);
        posix_spawn_file_actions_adddup2(&actions, 0, 2);
    } else {
        // The copies dup2 makes lack close-on-exec, so pipe ends opened with O_CLOEXEC still reach
        // the child as 0, 1 and 2.
        posix_spawn_file_actions_adddup2(&actions, request.input, 0);
        posix_spawn_file_actions_adddup2(&actions, request.output, 1);
        posix_spawn_file_actions_adddup2(&actions, request.error, 2);
    }
    if (!request.directory.empty()) {
        // The program is executed after this step, so a relative argv[0] is looked up from the new
        // directory.
        posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
    }
    int firstClosed = 3;
    if (request.channel >= 0) {
        // The channel is above the standard descriptors, so dup2 always
        // makes a new descriptor without close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, request.channel, 3);
        firstClosed = 4;
    }
    // Must come last: the descriptors copied above are still needed until then. Without a channel
    // closing starts at 3; with one it starts at 4, which spares the copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The set is still empty here, so the child starts with no signal blocked. The attributes keep
    // their own copy, which lets the same variable be filled for the defaults below.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : DefaultSignals) {
        sigaddset(&signals, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // The mask and the defaults count only with their flags set. SETSID also makes the pid the
    // child's process group id, which the kill(-pid) in ChildRun.cpp relies on.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    for (const std::string& arg : request.argv) {
        // The pointers borrow the request's strings, which must stay unchanged until posix_spawn
        // returns.
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : request.environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the result, not in errno, and argv[0] is taken as a path with no
    // search of PATH.
    const int result =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return {-1, dosErrorForSpawn(result)};
    }
    return {pid, DosError::None};
}

uint16_t returnCodeFor(int waitStatus) {
    constexpr uint16_t EndedBySignal = 1;  // as DOS reports a Ctrl-C end
    if (WIFSIGNALED(waitStatus)) {
        // A child killed by SIGKILL (9) gives 1 << 8 | 9 = 0109h; one that exits with 3 gives
        // 0003h below.
        return static_cast<uint16_t>(EndedBySignal << 8 | (WTERMSIG(waitStatus) & 0xFF));
    }
    return static_cast<uint16_t>(WEXITSTATUS(waitStatus) & 0xFF);
}

std::vector<std::string> hostEnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string assignment(*entry);
        const std::string name = nameOf(assignment);
        bool replaced = false;
        for (const std::string& o : overrides) {
            // Names are compared whole and case-sensitively. With TERM=xterm-256color among the
            // overrides, the host's own TERM entry is dropped here and the new one appended after
            // the loop.
            replaced = replaced || nameOf(o) == name;
        }
        if (!replaced) {
            out.push_back(assignment);
        }
    }
    out.insert(out.end(), overrides.begin(), overrides.end());
    return out;
}

}  // namespace pc::exec
