#pragma once
// Calls a function (on a thread of its own) as soon as a child process has
// ended, so the loop that runs the child reaps it at once instead of at its
// next quiet pass. Through a pidfd; where the kernel has none, nothing is
// called and the loop finds the end on its own.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <thread>

namespace pc::exec {

class ExitWake {
public:
    // Null when the kernel gives no pidfd for the process.
    [[nodiscard]] static std::unique_ptr<ExitWake> start(pid_t pid, std::function<void()> ended);
    ~ExitWake();
    ExitWake(const ExitWake&) = delete;
    ExitWake& operator=(const ExitWake&) = delete;

private:
    ExitWake(int pidFd, int stopFd, std::function<void()> ended);
    void run();

    int m_pidFd;
    int m_stopFd;
    std::function<void()> m_ended;
    std::thread m_thread;
};

}  // namespace pc::exec
