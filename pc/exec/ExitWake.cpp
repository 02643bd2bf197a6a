/*
 * Waits for a process to end by polling two descriptors on a separate thread: a pidfd, readable
 * once the process has ended, and an eventfd the destructor writes to. Whichever fires first ends
 * the thread, so the callback runs at most once.
 */
#include "pc/exec/ExitWake.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pc::exec {

std::unique_ptr<ExitWake> ExitWake::start(pid_t pid, std::function<void()> ended) {
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        return nullptr;
    }
    const int stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stopFd < 0) {
        ::close(pidFd);
        return nullptr;
    }
    return std::unique_ptr<ExitWake>(new ExitWake(pidFd, stopFd, std::move(ended)));
}

ExitWake::ExitWake(int pidFd, int stopFd, std::function<void()> ended)
    : m_pidFd(pidFd), m_stopFd(stopFd), m_ended(std::move(ended)) {
    m_thread = std::thread([this] { run(); });
}

ExitWake::~ExitWake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopFd, &one, sizeof one);
    // Joined before the descriptors are closed, as the thread polls both; a callback already
    // running is waited for too.
    m_thread.join();
    ::close(m_pidFd);
    ::close(m_stopFd);
}

void ExitWake::run() {
    pollfd fds[2] = {{m_pidFd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Stop is checked first: with both descriptors ready, the callback is skipped.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents != 0) {
            m_ended();
            return;
        }
    }
}

}  // namespace pc::exec
