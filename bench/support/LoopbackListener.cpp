/*
 * Opens a listening socket on a port the kernel picks and keeps at most one connected peer, into
 * which bytes go with blocking sends. The port is read back after binding, because the caller
 * needs it to dial. Accepting again closes the earlier connection first.
 */
#include "bench/support/LoopbackListener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavro::bench {

// send may take only part of the data, so the pointer and the remaining size advance by what it
// took. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
bool writeAll(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

LoopbackListener::LoopbackListener() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 1);
    socklen_t size = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    hangUp();
    ::close(m_listen);
}

bool LoopbackListener::accept(std::chrono::milliseconds timeout) {
    pollfd ready{m_listen, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    hangUp();
    m_peer = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_peer >= 0;
}

void LoopbackListener::hangUp() {
    if (m_peer >= 0) {
        ::close(m_peer);
        m_peer = -1;
    }
}

}  // namespace kavro::bench
