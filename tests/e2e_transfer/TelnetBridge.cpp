/*
 * Carries one telnet call between a loopback TCP socket and a child program on two pipes. start()
 * opens the listening socket and the constructor launches a thread, which accepts the caller,
 * forks the program and then moves bytes both ways until it is stopped or told to hang up. What
 * either side sends goes through libtelnet, whose callback sorts the result into the two queues of
 * a Session, and the loop empties them. The test's thread follows along through atomics and a copy
 * of the caller's bytes under a mutex.
 */
#include "tests/e2e_transfer/TelnetBridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace transfer::test {

namespace {

// Each row gives the option, the bridge's answer for its own side, and its answer for the caller's
// side. With ECHO the bridge may echo but refuses an echo from the caller. The -1 row ends the
// table.
const telnet_telopt_t Options[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Lives on run()'s stack and reaches onEvent() as a plain pointer, so the telnet state must not be
// used after run() returns.
struct Session {
    int socket = -1;
    int childIn = -1;
    std::string toChild;
    // Holds encoded payload and negotiation replies alike, in the order they must go on the wire.
    std::string toSocket;
};

// Writes what the descriptor takes now and keeps the rest: if 4 bytes of "abcdef" fit, "ef" stays
// for the next pass. A full non-blocking pipe returns -1 and ends the loop without losing
// anything.
void writeAll(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n <= 0)
            return;
        pending.erase(0, static_cast<size_t>(n));
    }
}

// Called from inside telnet_recv(), telnet_send() and telnet_negotiate(). It only queues, so all
// reading and writing stays in run().
void onEvent(telnet_t*, telnet_event_t* event, void* data) {
    auto& session = *static_cast<Session*>(data);
    if (event->type == TELNET_EV_DATA) {
        session.toChild.append(event->data.buffer, event->data.size);
    } else if (event->type == TELNET_EV_SEND) {
        session.toSocket.append(event->data.buffer, event->data.size);
    }
}

}  // namespace

void TelnetBridge::keepFromCaller(std::string_view bytes) {
    const std::lock_guard lock(m_fromCallerMutex);
    // The min() keeps the unsigned subtraction from wrapping. With 65000 bytes kept there is room
    // for 536 more; at the limit nothing is added.
    m_fromCaller.append(
        bytes.substr(0, CallerBytesKept - std::min(CallerBytesKept, m_fromCaller.size())));
}

std::string TelnetBridge::fromCaller() const {
    const std::lock_guard lock(m_fromCallerMutex);
    return m_fromCaller;
}

std::unique_ptr<TelnetBridge> TelnetBridge::start(std::filesystem::path directory,
                                                  std::vector<std::string> argv) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // The port stays 0, so the kernel picks a free one and getsockname() reads it back. As
    // listen() comes before the return, a caller can connect at once.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TelnetBridge>(
        new TelnetBridge(fd, ntohs(address.sin_port), std::move(directory), std::move(argv)));
}

TelnetBridge::TelnetBridge(int listenFd, uint16_t port, std::filesystem::path directory,
                           std::vector<std::string> argv)
    : m_listenFd(listenFd),
      m_port(port),
      m_directory(std::move(directory)),
      m_argv(std::move(argv)) {
    // A peer that has ended (sz after its last frame) must turn the bridge's
    // late writes into EPIPE, not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    // Started last, because run() uses the members set above.
    m_thread = std::thread([this] { run(); });
}

TelnetBridge::~TelnetBridge() {
    m_stop = true;
    m_thread.join();
    // After the join no other thread changes these members. A program already reaped is not
    // signalled, since its pid may have been given to another process.
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_childIn >= 0)
        ::close(m_childIn);
    if (m_childOut >= 0)
        ::close(m_childOut);
    ::close(m_listenFd);
}

void TelnetBridge::startChild() {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(in[1]);
        ::close(out[0]);
        // A failed chdir shows up as exit status 126 and a failed exec as 127, both through
        // waitForExit().
        if (::chdir(m_directory.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (auto& a : m_argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    m_pid = pid;
    ::close(in[0]);
    ::close(out[1]);
    m_childIn = in[1];
    m_childOut = out[0];
    ::fcntl(m_childIn, F_SETFL, O_NONBLOCK);
    ::fcntl(m_childOut, F_SETFL, O_NONBLOCK);
}

void TelnetBridge::run() {
    Session session;
    telnet_t* telnet = nullptr;
    std::string buffer(65536, '\0');
    while (!m_stop) {
        if (session.socket < 0) {
            // The short timeout lets the loop notice m_stop while nobody calls.
            pollfd p{m_listenFd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                session.socket =
                    ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (session.socket >= 0) {
                    // Replies are single bytes: they go at once, as a BBS's would.
                    const int on = 1;
                    (void)::setsockopt(session.socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    telnet = telnet_init(Options, onEvent, 0, &session);
                    // These offers are queued through onEvent() and go out in the first pass of
                    // the loop below.
                    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
                    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
                    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
                    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
                    // The program starts once the call is up, as a BBS's
                    // transfer starts when the user asks for it.
                    startChild();
                    session.childIn = m_childIn;
                }
            }
            continue;
        }
        pollfd fds[2] = {{session.socket, POLLIN, 0}, {m_childOut, POLLIN, 0}};
        (void)::poll(fds, 2, 1);
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::recv(session.socket, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                // toChild may still hold bytes from an earlier pass that were already recorded, so
                // only what this call decodes is kept: with 10 queued and 5 new, the copy starts
                // at 10.
                const size_t before = session.toChild.size();
                telnet_recv(telnet, buffer.data(), static_cast<size_t>(n));
                keepFromCaller(std::string_view(session.toChild).substr(before));
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(m_childOut, buffer.data(), buffer.size());
            if (n > 0) {
                telnet_send(telnet, buffer.data(), static_cast<size_t>(n));
                // Counts the program's own bytes, before telnet doubles any 0xFF.
                m_fromProgram += static_cast<uint64_t>(n);
            }
        }
        writeAll(m_childIn, session.toChild);
        // The queue is drained before more output is read, so a slow caller holds the program back
        // instead of growing the queue.
        while (!session.toSocket.empty()) {
            const ssize_t n = ::send(session.socket, session.toSocket.data(),
                                     session.toSocket.size(), MSG_NOSIGNAL);
            if (n > 0) {
                session.toSocket.erase(0, static_cast<size_t>(n));
            } else if (errno == EAGAIN) {
                pollfd p{session.socket, POLLOUT, 0};
                (void)::poll(&p, 1, 5);
                // The destructor waits in join(), which a caller that has stopped reading must not
                // block.
                if (m_stop)
                    break;
            } else {
                break;
            }
        }
        if (m_hangUpRequested) {
            ::close(session.socket);
            session.socket = -1;
            hangUp();
            break;
        }
        // The loop goes on after the program ends, so output still in the pipe reaches the caller.
        if (!m_exited && m_pid > 0) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // Stored before m_exited, because waitForExit() reads the status as soon as it
                // sees that flag. Death by a signal counts as -1.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_exited = true;
            }
        }
    }
    if (telnet != nullptr)
        telnet_free(telnet);
    if (session.socket >= 0)
        ::close(session.socket);
}

// The call is gone and so is the program, as when a BBS loses its line.
void TelnetBridge::hangUp() {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_status = -1;
    m_exited = true;
    m_hungUp = true;
}

// Checks every 5 ms. Before a call there is no program to end, so the whole timeout passes and the
// result is empty.
std::optional<int> TelnetBridge::waitForExit(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!m_exited && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!m_exited)
        return std::nullopt;
    return m_status.load();
}

}  // namespace transfer::test
