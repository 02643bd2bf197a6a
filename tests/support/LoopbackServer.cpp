/*
 * One thread owns the listening socket and the client's connection; the test's threads only change
 * shared state under the mutex and wake it through an eventfd. send() and hangUp() therefore
 * return before anything has happened on the wire. The thread takes such requests at the top of
 * each pass, polls without the lock, then accepts or reads with it held. Changes in what was
 * received or who is connected are announced on the condition variable that the waiting calls
 * sleep on. In telnet mode bytes pass through libtelnet both ways, and its callback does the
 * recording and writing.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kavro::test {

namespace {

// Each row gives an option, then what this side will do and what it asks of the client. Echo is
// done here and refused from the client; the row with -1 ends the table.
const telnet_telopt_t TelnetOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

// Ties the libtelnet state to the connection: resetting the pointer on a close frees it, so each
// client starts a fresh negotiation.
struct LoopbackServer::Telnet {
    telnet_t* state = nullptr;
    ~Telnet() {
        if (state != nullptr) {
            telnet_free(state);
        }
    }
};

std::unique_ptr<LoopbackServer> LoopbackServer::start(Mode mode, std::string greeting) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which. Listening begins
    // before the thread exists, so a client may connect as soon as start() has returned.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<LoopbackServer>(
        new LoopbackServer(mode, std::move(greeting), fd, ntohs(address.sin_port)));
}

LoopbackServer::LoopbackServer(Mode mode, std::string greeting, int listenFd, uint16_t port)
    : m_mode(mode), m_greeting(std::move(greeting)), m_listenFd(listenFd), m_port(port) {
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() uses the descriptors and the other members at once.
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Without this the thread would notice the stop only when its poll times out, up to a second
    // later.
    wake();
    // The thread must be gone before the descriptors are closed, as it polls them without the
    // lock.
    m_thread.join();
    std::lock_guard lock(m_mutex);
    closeClientLocked();
    ::close(m_listenFd);
    ::close(m_wakeFd);
}

void LoopbackServer::wake() {
    const uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

bool LoopbackServer::waitForClient(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Counts connections since the start and not the present one, so this stays true after the
    // client has left; clientConnected() tells the current state.
    return m_changed.wait_for(lock, timeout, [&] { return m_clients > 0; });
}

std::string LoopbackServer::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool LoopbackServer::waitForReceived(std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Searches everything recorded since the start, over all clients, so a text that arrives in
    // several pieces is still found.
    return m_changed.wait_for(lock, timeout,
                              [&] { return m_received.find(text) != std::string::npos; });
}

bool LoopbackServer::clientConnected() const {
    std::lock_guard lock(m_mutex);
    return m_clientFd >= 0;
}

void LoopbackServer::send(std::string_view bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Text queued while nobody is connected stays in the queue and goes to the next client,
        // after its greeting.
        m_toSend.append(bytes);
    }
    wake();
}

void LoopbackServer::hangUp() {
    {
        std::lock_guard lock(m_mutex);
        m_hangUp = true;
    }
    wake();
}

void LoopbackServer::closeClientLocked() {
    m_telnet.reset();
    if (m_clientFd >= 0) {
        ::close(m_clientFd);
        m_clientFd = -1;
    }
    // Closing notifies too, so waiting threads look at their condition again.
    m_changed.notify_all();
}

// Called with m_mutex held.
void LoopbackServer::writeRaw(const char* bytes, size_t size) {
    while (size > 0 && m_clientFd >= 0) {
        // MSG_NOSIGNAL turns a write to a vanished client into an error; otherwise SIGPIPE would
        // end the test program. A send may take only part of the bytes, so the loop goes on with
        // the rest.
        const ssize_t n = ::send(m_clientFd, bytes, size, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd p{m_clientFd, POLLOUT, 0};
                (void)::poll(&p, 1, 100);
                continue;
            }
            closeClientLocked();
            return;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

// Called with m_mutex held.
void LoopbackServer::onConnect(int fd) {
    // One client at a time: a new connection replaces the one before.
    closeClientLocked();
    m_clientFd = fd;
    ++m_clients;
    if (m_mode == Mode::Telnet) {
        m_telnet = std::make_unique<Telnet>();
        m_telnet->state = telnet_init(
            TelnetOptions,
            [](telnet_t*, telnet_event_t* event, void* user) {
                // Called from inside the telnet_ functions, which run with m_mutex already held;
                // taking the lock here would deadlock.
                auto* self = static_cast<LoopbackServer*>(user);
                if (event->type == TELNET_EV_DATA) {
                    self->m_received.append(event->data.buffer, event->data.size);
                } else if (event->type == TELNET_EV_SEND) {
                    self->writeRaw(event->data.buffer, event->data.size);
                }
            },
            0, this);
        // The offers go out before the greeting, so they are the first bytes the client sees.
        telnet_negotiate(m_telnet->state, TELNET_WILL, TELNET_TELOPT_ECHO);
        telnet_negotiate(m_telnet->state, TELNET_WILL, TELNET_TELOPT_SGA);
        telnet_send(m_telnet->state, m_greeting.data(), m_greeting.size());
    } else {
        writeRaw(m_greeting.data(), m_greeting.size());
    }
    m_changed.notify_all();
}

// Called with m_mutex held.
void LoopbackServer::onData(const char* bytes, size_t size) {
    if (m_telnet) {
        telnet_recv(m_telnet->state, bytes, size);
    } else {
        m_received.append(bytes, size);
    }
    m_changed.notify_all();
}

void LoopbackServer::run() {
    for (;;) {
        pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
            if (m_hangUp) {
                m_hangUp = false;
                closeClientLocked();
            }
            if (!m_toSend.empty() && m_clientFd >= 0) {
                // Taken out whole, so the queue is empty again before writing begins.
                const std::string out = std::move(m_toSend);
                m_toSend.clear();
                if (m_telnet) {
                    telnet_send(m_telnet->state, out.data(), out.size());
                } else {
                    writeRaw(out.data(), out.size());
                }
            }
            // -1 when there is no client; poll skips negative descriptors. Only this thread closes
            // the client while it runs, so the number stays valid during the poll without the
            // lock.
            fds[2].fd = m_clientFd;
        }
        if (::poll(fds, 3, 1000) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            // One read sets the eventfd back to zero, however many wakes have added up; the state
            // behind them is looked at in the next pass.
            uint64_t value = 0;
            (void)!::read(m_wakeFd, &value, sizeof value);
        }
        std::lock_guard lock(m_mutex);
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                onConnect(fd);
            }
        }
        // A connection accepted just above may have replaced the client that was polled. The new
        // socket is opened while the old one is still open, so their numbers differ and the old
        // result is not applied to it.
        if (fds[2].fd >= 0 && fds[2].fd == m_clientFd &&
            (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buffer[4096];
            // One read of up to 4096 bytes per pass; if more is waiting, the next poll returns at
            // once.
            const ssize_t n = ::recv(m_clientFd, buffer, sizeof buffer, 0);
            if (n > 0) {
                onData(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeClientLocked();
            }
        }
    }
}

// Binding without listening makes the system name a free port, and after the close a connection to
// it is refused. Returns 0 if no port could be had.
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0)
        ::close(fd);
    return port;
}

}  // namespace kavro::test
