/*
 * Writes printed bytes to a file opened for appending, or to the standard input of a shell
 * command. print() opens the target on the first byte and keeps the descriptor for the following
 * ones. A failed write closes it, so the next byte opens it afresh; the destructor closes whatever
 * is still open.
 */
#include "pc/Printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace pc {

namespace {
// A byte taken gives 0x80 | 0x10 = 0x90; the failure status below is 0x08 | 0x01 = 0x09.
constexpr uint8_t ReadyStatus = PrinterStatus::NotBusy | PrinterStatus::Selected;
constexpr uint8_t FailedStatus = PrinterStatus::IoError | PrinterStatus::TimedOut;
}  // namespace

Printer::Printer(PrinterTarget target, const std::filesystem::path& programDirectory)
    : m_target(std::move(target)) {
    if (m_target.kind == PrinterKind::File) {
        m_path = m_target.target;
        if (m_path.is_relative()) {
            m_path = programDirectory / m_path;
        }
    }
}

Printer::~Printer() {
    close();
}

uint8_t Printer::print(uint8_t character) {
    if (m_target.kind == PrinterKind::None) {
        return FailedStatus;
    }
    if (m_fd < 0 && !open()) {
        return FailedStatus;
    }
    for (;;) {
        const ssize_t n = ::write(m_fd, &character, 1);
        if (n == 1) {
            return ReadyStatus;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A command that went away is started again on the next character.
        close();
        return FailedStatus;
    }
}

bool Printer::open() {
    if (m_target.kind == PrinterKind::File) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        return m_fd >= 0;
    }
    // A command that ends early must not take the program down with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // Close-on-exec keeps the write end out of the command, which would otherwise never see end of
    // input. The copy that dup2 puts on standard input loses the flag, so it survives the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    const char* argv[] = {"/bin/sh", "-c", m_target.target.c_str(), nullptr};
    const int rc =
        posix_spawn(&m_child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        m_child = -1;
        return false;
    }
    m_fd = fds[1];
    return true;
}

void Printer::close() {
    // The write end is closed before the wait: the command then sees end of input and can finish,
    // while waiting first could block for good. A file target has no child and skips the wait.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_child > 0) {
        int status = 0;
        while (::waitpid(m_child, &status, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
    }
}

}  // namespace pc
