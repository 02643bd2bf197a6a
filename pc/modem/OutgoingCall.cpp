/*
 * Places a TCP call without blocking the poll loop. A detached thread looks the name up, stores
 * the result in a shared record and writes one byte to a pipe; progress reads that byte, takes
 * over the address list and tries the addresses in order until one connects or none is left. The
 * descriptor to watch moves from the pipe to the current socket, so pollFd has to be asked again
 * after each progress.
 */
#include "pc/modem/OutgoingCall.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace pc::modem {

// Shared by the call and its lookup thread, which may outlive an
// abandoned call.
struct OutgoingCall::Lookup {
    // Guards result and error; both pipe ends are set before the thread starts.
    std::mutex mutex;
    addrinfo* result = nullptr;
    int error = 0;
    Fd readEnd;
    Fd writeEnd;

    // Frees the list when the call was dropped before progress took it over.
    ~Lookup() {
        if (result != nullptr) {
            freeaddrinfo(result);
        }
    }
};

OutgoingCall::OutgoingCall(const std::string& host, uint16_t port)
    : m_lookup(std::make_shared<Lookup>()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        finish(DialOutcome::NoDialtone);
        return;
    }
    m_lookup->readEnd = Fd(fds[0]);
    m_lookup->writeEnd = Fd(fds[1]);
    // The thread holds its own copies of the host, the port and the shared pointer, as it may
    // still run after the call object is gone.
    std::thread([lookup = m_lookup, host, port] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo* result = nullptr;
        const std::string service = std::to_string(port);
        const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
        std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->error = error;
        // Written after the result is stored, so a reader that gets the byte finds the lookup
        // complete.
        const char done = 1;
        (void)!write(lookup->writeEnd.get(), &done, 1);
    }).detach();
}

OutgoingCall::~OutgoingCall() {
    if (m_addresses != nullptr) {
        freeaddrinfo(m_addresses);
    }
}

int OutgoingCall::pollFd() const {
    switch (m_state) {
        case State::Resolving:
            return m_lookup->readEnd.get();
        case State::Connecting:
            return m_socket.get();
        case State::Finished:
            break;
    }
    return -1;
}

void OutgoingCall::progress() {
    if (m_state == State::Resolving) {
        std::lock_guard lock(m_lookup->mutex);
        char done = 0;
        if (read(m_lookup->readEnd.get(), &done, 1) != 1) {
            return;
        }
        if (m_lookup->error != 0 || m_lookup->result == nullptr) {
            finish(DialOutcome::NoCarrier);
            return;
        }
        // Leaves null behind, so that the list has one owner and is not freed a second time by the
        // lookup record.
        m_addresses = std::exchange(m_lookup->result, nullptr);
        m_next = m_addresses;
        m_state = State::Connecting;
        tryNextAddress();
        return;
    }
    if (m_state != State::Connecting) {
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the result of the non-blocking connect. Zero means connected only once poll
    // has reported the socket, so progress relies on being called after that.
    if (getsockopt(m_socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
    }
    if (error == 0) {
        finish(DialOutcome::Connected);
        return;
    }
    if (error == EINPROGRESS || error == EALREADY) {
        return;
    }
    m_sawRefusal = m_sawRefusal || error == ECONNREFUSED;
    tryNextAddress();
}

void OutgoingCall::tryNextAddress() {
    while (m_next != nullptr) {
        const addrinfo* address = m_next;
        // Steps on before the attempt, so a failed address is not tried again.
        m_next = m_next->ai_next;
        m_socket = Fd(socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!m_socket.valid()) {
            continue;
        }
        m_madeSocket = true;
        const int on = 1;
        setsockopt(m_socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(m_socket.get(), address->ai_addr, address->ai_addrlen) == 0) {
            finish(DialOutcome::Connected);
            return;
        }
        if (errno == EINPROGRESS) {
            return;
        }
        m_sawRefusal = m_sawRefusal || errno == ECONNREFUSED;
    }
    m_socket.reset();
    if (!m_madeSocket) {
        finish(DialOutcome::NoDialtone);  // the host has no sockets to give
    } else {
        // One refusal outweighs other failures: with one address refusing and the next
        // unreachable, the outcome is Refused.
        finish(m_sawRefusal ? DialOutcome::Refused : DialOutcome::NoCarrier);
    }
}

void OutgoingCall::finish(DialOutcome outcome) {
    m_state = State::Finished;
    m_outcome = outcome;
}

}  // namespace pc::modem
