#pragma once
// The far end of a benchmark's call: a TCP listener on 127.0.0.1 (an
// ephemeral port) that takes one connection. The benchmark reads and writes
// the connected socket itself, so nothing but the kernel stands between the
// peer's bytes and the path being measured (no thread, no recording).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavro::bench {

// Writes all `size` bytes to a socket, blocking; false when the peer is gone.
bool writeAll(int fd, const void* data, size_t size);

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return m_port; }
    // Takes the caller's connection; false when none came within `timeout`.
    bool accept(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The connected socket (-1 before accept and after hangUp).
    int fd() const { return m_peer; }
    bool send(const void* data, size_t size) { return writeAll(m_peer, data, size); }
    bool send(std::string_view text) { return send(text.data(), text.size()); }
    // Closes the connection; the listener stays.
    void hangUp();

private:
    int m_listen = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
};

}  // namespace kavro::bench
