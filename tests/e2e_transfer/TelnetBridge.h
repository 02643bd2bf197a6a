#pragma once
// A telnet BBS on 127.0.0.1 whose far end is a program (lrzsz's sx or rx)
// on pipes: the first caller's data goes to the program's standard input,
// its output goes back to the caller. BINARY is agreed in both directions,
// so every byte passes as it is (IAC doubled on the wire).

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace transfer::test {

class TelnetBridge {
public:
    // Null when no socket could be bound.
    static std::unique_ptr<TelnetBridge> start(std::filesystem::path directory,
                                               std::vector<std::string> argv);
    ~TelnetBridge();
    TelnetBridge(const TelnetBridge&) = delete;
    TelnetBridge& operator=(const TelnetBridge&) = delete;

    uint16_t port() const { return m_port; }
    // The program's process (-1 before the call).
    pid_t pid() const { return m_pid; }
    // Bytes of the program's output that went on the call.
    uint64_t bytesFromProgram() const { return m_fromProgram; }
    // The first bytes the caller sent (up to 64 KiB), as they went to the
    // program.
    std::string fromCaller() const;
    bool hungUp() const { return m_hungUp; }
    // The BBS hangs up: the connection is closed and the program killed.
    void requestHangUp() { m_hangUpRequested = true; }
    // The program's exit status once it has ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout);

private:
    TelnetBridge(int listenFd, uint16_t port, std::filesystem::path directory,
                 std::vector<std::string> argv);
    static constexpr size_t CallerBytesKept = 64 * 1024;
    void hangUp();
    void keepFromCaller(std::string_view bytes);
    void run();
    void startChild();

    int m_listenFd;
    uint16_t m_port;
    std::filesystem::path m_directory;
    std::vector<std::string> m_argv;
    std::atomic<pid_t> m_pid{-1};
    std::atomic<uint64_t> m_fromProgram{0};
    std::atomic<bool> m_hungUp{false};
    std::atomic<bool> m_hangUpRequested{false};
    mutable std::mutex m_fromCallerMutex;
    std::string m_fromCaller;
    int m_childIn = -1;
    int m_childOut = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_exited{false};
    std::atomic<int> m_status{-1};
    std::thread m_thread;
};

}  // namespace transfer::test
