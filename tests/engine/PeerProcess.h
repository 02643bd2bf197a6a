#pragma once
// A peer program (lrzsz's rz or sz) run in a directory of its own on a pair
// of pipes: what we write is its standard input, its standard output is
// what we read. It is killed, if still running, when the object goes.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace engine {

class PeerProcess {
public:
    PeerProcess(const std::filesystem::path& directory, std::vector<std::string> argv) {
        int toPeer[2];
        int fromPeer[2];
        if (::pipe2(toPeer, O_CLOEXEC) != 0) {
            return;
        }
        if (::pipe2(fromPeer, O_CLOEXEC) != 0) {
            ::close(toPeer[0]);
            ::close(toPeer[1]);
            return;
        }
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toPeer[0], 0);
            ::dup2(fromPeer[1], 1);
            const int devNull = ::open("/dev/null", O_WRONLY);
            ::dup2(devNull, 2);
            if (::chdir(directory.c_str()) != 0) {
                ::_exit(126);
            }
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_writeFd = toPeer[1];
        m_readFd = fromPeer[0];
    }
    ~PeerProcess() {
        closeFds();
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
    [[nodiscard]] int readFd() const { return m_readFd; }
    [[nodiscard]] int writeFd() const { return m_writeFd; }

    // Hands our two ends to whoever closes them from now on.
    void releaseFds() {
        m_readFd = -1;
        m_writeFd = -1;
    }

    // Closes our ends (the peer sees its line drop) and waits up to the
    // limit for it to end; -1 when it did not end in time or was killed.
    int finish(std::chrono::milliseconds limit) {
        closeFds();
        return waitForExit(limit);
    }
    // Waits up to the limit for the peer to end by itself, our ends still
    // open; its exit code, -1 when it did not end in time or was killed.
    int waitForExit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0 && !m_reaped) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return m_exitCode;
            }
            if (std::chrono::steady_clock::now() > until) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_exitCode;
    }

private:
    void closeFds() {
        if (m_readFd >= 0) {
            ::close(m_readFd);
            m_readFd = -1;
        }
        if (m_writeFd >= 0) {
            ::close(m_writeFd);
            m_writeFd = -1;
        }
    }

    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_exitCode = -1;
    int m_readFd = -1;
    int m_writeFd = -1;
};

}  // namespace engine
