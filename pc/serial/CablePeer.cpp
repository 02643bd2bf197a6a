/*
 * Plays the DCE end of the cable on a thread of its own, over a socket pair or over a listening
 * socket that serves one DTE at a time. Callers queue raw bytes in m_toSend or encoded line frames
 * in m_out and wake the thread through an eventfd; run then polls, writes and reads. What the DTE
 * sends is decoded into m_received, m_dteLines and m_settings, and m_changed tells the waiting
 * methods to look again. m_mutex guards this shared state and is released while the thread sleeps
 * in poll.
 */
#include "pc/serial/CablePeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc::serial {

namespace {

// Data goes out in frames of this size, so a dropped RTS takes effect soon.
constexpr size_t DataChunk = 4096;

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// The caller owns dteFd; the peer owns the other end. There is no listening socket here, so once
// the DTE has gone nothing can connect again.
std::unique_ptr<CablePeer> CablePeer::createPair(int& dteFd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        return nullptr;
    }
    dteFd = fds[1];
    return std::unique_ptr<CablePeer>(new CablePeer(-1, fds[0]));
}

std::unique_ptr<CablePeer> CablePeer::listen(const std::filesystem::path& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Equal length is refused too, because the terminating zero copied below needs a byte of
    // sun_path.
    if (text.size() >= sizeof(address.sun_path)) {
        error = "socket path too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 1) != 0) {
        // The message is built before close, which may change errno.
        error = text + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    return std::unique_ptr<CablePeer>(new CablePeer(fd, -1));
}

CablePeer::CablePeer(int listenFd, int fd) : m_listenFd(listenFd), m_fd(fd) {
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_fd >= 0) {
        setNonBlocking(m_fd);
    }
    // Started last, since run uses the descriptors prepared above at once.
    m_thread = std::thread([this] { run(); });
}

// The thread is woken and joined before any descriptor is closed; closing first would leave it
// polling descriptors that are gone or already reused.
CablePeer::~CablePeer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    m_thread.join();
    for (int fd : {m_fd, m_listenFd, m_wakeFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The eventfd keeps its count until run reads it, so a wake that comes just before poll is not
// lost, and several in a row merge into one.
void CablePeer::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

void CablePeer::setLines(uint8_t dceLines) {
    {
        std::lock_guard lock(m_mutex);
        // Lines go after the data already queued, in order.
        if (!m_toSend.empty() && (!m_dteLines || (*m_dteLines & cable::DteLine::Rts))) {
            cable::appendData(m_out, m_toSend);
            m_toSend.clear();
        }
        cable::appendLines(m_out, dceLines);
    }
    wake();
}

void CablePeer::send(std::span<const uint8_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        m_toSend.insert(m_toSend.end(), bytes.begin(), bytes.end());
    }
    wake();
}

void CablePeer::send(const std::string& text) {
    send(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// While reading is off, run does not ask for input, so the socket fills up and the DTE meets
// back-pressure.
void CablePeer::setReading(bool reading) {
    {
        std::lock_guard lock(m_mutex);
        m_reading = reading;
    }
    wake();
}

std::vector<uint8_t> CablePeer::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

// Counts all bytes in m_received, including those that came before the call. Like the other waits,
// it returns false on timeout.
bool CablePeer::waitForReceived(size_t bytes, Duration timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= bytes; });
}

// The condition is not called before the first Lines frame has come. It runs with m_mutex held, so
// it must not call this peer's other methods.
bool CablePeer::waitForDteLines(const std::function<bool(uint8_t)>& condition,
                                Duration timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_dteLines && condition(*m_dteLines); });
}

bool CablePeer::waitForSettings(const cable::LineSettings& settings, Duration timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_settings && *m_settings == settings; });
}

// Sent means accepted by the socket, not read by the DTE. Data held back by a low RTS keeps this
// waiting.
bool CablePeer::waitUntilSent(Duration timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout,
                              [&] { return m_toSend.empty() && m_outAt == m_out.size(); });
}

bool CablePeer::connected() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

std::optional<uint8_t> CablePeer::dteLines() const {
    std::lock_guard lock(m_mutex);
    return m_dteLines;
}

std::optional<cable::LineSettings> CablePeer::settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

size_t CablePeer::rtsDrops() const {
    std::lock_guard lock(m_mutex);
    return m_rtsDrops;
}

size_t CablePeer::breaksSeen() const {
    std::lock_guard lock(m_mutex);
    return m_breaks;
}

// Counts only bytes not yet framed; those already encoded in m_out are left out.
size_t CablePeer::pendingBytes() const {
    std::lock_guard lock(m_mutex);
    return m_toSend.size();
}

// Called with m_mutex held. False when the DTE has gone.
bool CablePeer::writeOut() {
    // Until the DTE reports its lines, RTS counts as high.
    const bool rtsHigh = !m_dteLines || (*m_dteLines & cable::DteLine::Rts);
    // New data is framed only once the earlier output has gone, because framed bytes are sent even
    // if RTS drops. 10000 queued bytes go as 4096, 4096 and 1808, with the rest held back if RTS
    // falls in between.
    if (m_outAt == m_out.size()) {
        m_out.clear();
        m_outAt = 0;
        if (rtsHigh && !m_toSend.empty()) {
            const size_t chunk = std::min(m_toSend.size(), DataChunk);
            cable::appendData(m_out, std::span<const uint8_t>(m_toSend.data(), chunk));
            m_toSend.erase(m_toSend.begin(), m_toSend.begin() + static_cast<ptrdiff_t>(chunk));
        }
    }
    while (m_outAt < m_out.size()) {
        const ssize_t put = ::send(m_fd, m_out.data() + m_outAt, m_out.size() - m_outAt, MSG_NOSIGNAL);
        if (put < 0) {
            // A full socket is no failure: the rest stays from m_outAt on, and run asks for
            // POLLOUT to continue.
            return errno == EAGAIN || errno == EINTR;
        }
        m_outAt += static_cast<size_t>(put);
        if (m_outAt == m_out.size() && rtsHigh && !m_toSend.empty()) {
            m_out.clear();
            m_outAt = 0;
            const size_t chunk = std::min(m_toSend.size(), DataChunk);
            cable::appendData(m_out, std::span<const uint8_t>(m_toSend.data(), chunk));
            m_toSend.erase(m_toSend.begin(), m_toSend.begin() + static_cast<ptrdiff_t>(chunk));
        }
    }
    m_changed.notify_all();
    return true;
}

// Called with m_mutex held. False when the DTE has gone.
bool CablePeer::serviceSocket(short revents) {
    // Input is tried before the hang-up flags, so bytes the DTE sent just before closing are still
    // received; the read that returns 0 then ends the connection.
    if (revents & POLLIN) {
        uint8_t buffer[16384];
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        if (got > 0) {
            cable::FrameCallbacks sink;
            sink.data = [&](std::span<const uint8_t> b) {
                m_received.insert(m_received.end(), b.begin(), b.end());
            };
            sink.lines = [&](uint8_t lines) {
                // Only changes are counted: going from 0x03 to 0x01 adds one RTS drop, while
                // repeating 0x01 adds none. Before the first frame all lines count as low, so a
                // first frame without RTS is no drop.
                const uint8_t was = m_dteLines.value_or(0);
                if ((was & cable::DteLine::Rts) && !(lines & cable::DteLine::Rts)) {
                    ++m_rtsDrops;
                }
                if (!(was & cable::DteLine::Break) && (lines & cable::DteLine::Break)) {
                    ++m_breaks;
                }
                m_dteLines = lines;
            };
            sink.settings = [&](const cable::LineSettings& s) { m_settings = s; };
            m_decoder.feed(std::span<const uint8_t>(buffer, static_cast<size_t>(got)), sink);
            m_changed.notify_all();
        }
    } else if (revents & (POLLHUP | POLLERR)) {
        return false;
    }
    // Writing follows reading, so an RTS change just decoded already decides whether more data
    // goes out.
    return writeOut();
}

void CablePeer::run() {
    for (;;) {
        // poll ignores an entry whose descriptor is -1, so the second slot may stay unused.
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {-1, 0, 0}};
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) {
                return;
            }
            if (m_fd >= 0) {
                if (!writeOut()) {
                    ::close(m_fd);
                    m_fd = -1;
                    m_changed.notify_all();
                    continue;
                }
                const bool rtsHigh = !m_dteLines || (*m_dteLines & cable::DteLine::Rts);
                short events = m_reading ? POLLIN : 0;
                // POLLOUT is requested only when something may be sent. Asking for it with data
                // held back by RTS would make poll return at once, again and again.
                if (m_outAt < m_out.size() || (rtsHigh && !m_toSend.empty())) {
                    events |= POLLOUT;
                }
                fds[1] = {m_fd, events, 0};
            } else if (m_listenFd >= 0) {
                fds[1] = {m_listenFd, POLLIN, 0};
            }
        }
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        std::lock_guard lock(m_mutex);
        // The listener is polled only while no DTE is connected, so a second one waits in the
        // backlog. If accept fails, m_fd stays negative and the next pass listens again.
        if (m_fd < 0 && m_listenFd >= 0 && (fds[1].revents & POLLIN)) {
            m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            m_changed.notify_all();
        } else if (m_fd >= 0 && fds[1].revents && !serviceSocket(fds[1].revents)) {
            ::close(m_fd);
            m_fd = -1;
            m_changed.notify_all();
        }
    }
}

}  // namespace pc::serial
