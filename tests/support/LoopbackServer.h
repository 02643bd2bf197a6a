#pragma once
// A TCP server on 127.0.0.1 (ephemeral port) for end-to-end tests: the far
// side of a call. It serves one client at a time, sends a greeting when the
// client connects, records what the client sends and can hang up. In telnet
// mode it speaks telnet (libtelnet): it offers ECHO and SUPPRESS-GO-AHEAD,
// escapes IAC in what it sends and strips commands from what it records.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kavro::test {

class LoopbackServer {
public:
    enum class Mode : uint8_t { Raw, Telnet };

    // Null when no socket could be bound.
    [[nodiscard]] static std::unique_ptr<LoopbackServer> start(Mode mode, std::string greeting);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return m_port; }

    bool waitForClient(std::chrono::milliseconds timeout);
    // Data the client sent (telnet commands removed).
    std::string received() const;
    bool waitForReceived(std::string_view text, std::chrono::milliseconds timeout);
    void send(std::string_view bytes);
    // Closes the current client's connection.
    void hangUp();
    bool clientConnected() const;

private:
    LoopbackServer(Mode mode, std::string greeting, int listenFd, uint16_t port);
    void run();
    void onConnect(int fd);
    void onData(const char* bytes, size_t size);
    void writeRaw(const char* bytes, size_t size);
    void closeClientLocked();
    void wake();

    struct Telnet;
    const Mode m_mode;
    const std::string m_greeting;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    uint16_t m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_clientFd = -1;
    std::unique_ptr<Telnet> m_telnet;
    std::string m_received;
    std::string m_toSend;
    bool m_hangUp = false;
    bool m_stop = false;
    int m_clients = 0;
    std::thread m_thread;
};

// A port on 127.0.0.1 that nothing listens on: bound, then closed again.
uint16_t closedPort();

}  // namespace kavro::test
