#include "pc/serial/LineLoan.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "pc/serial/Uart.h"

namespace pc::serial {

size_t LineLoan::Ring::push(std::span<const uint8_t> in) {
    const size_t take = std::min(in.size(), room());
    const size_t tail = (head + count) % bytes.size();
    const size_t first = std::min(take, bytes.size() - tail);
    std::memcpy(bytes.data() + tail, in.data(), first);
    std::memcpy(bytes.data(), in.data() + first, take - first);
    count += take;
    return take;
}

size_t LineLoan::Ring::pop(std::span<uint8_t> out) {
    const size_t take = std::min(out.size(), count);
    const size_t first = std::min(take, bytes.size() - head);
    std::memcpy(out.data(), bytes.data() + head, first);
    std::memcpy(out.data() + first, bytes.data(), take - first);
    head = (head + take) % bytes.size();
    count -= take;
    return take;
}

std::span<uint8_t> LineLoan::Ring::freeRun() {
    const size_t tail = (head + count) % bytes.size();
    const size_t run =
        count == bytes.size() ? 0 : (tail >= head ? bytes.size() - tail : head - tail);
    return {bytes.data() + tail, run};
}

std::span<const uint8_t> LineLoan::Ring::usedRun() const {
    return {bytes.data() + head, std::min(count, bytes.size() - head)};
}

std::unique_ptr<LineLoan> LineLoan::create(Uart& uart, int socket, LoanFraming framing,
                                           bool lendNow) {
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        ::close(socket);
        return nullptr;
    }
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
    return std::unique_ptr<LineLoan>(new LineLoan(uart, socket, wakeFd, framing, lendNow));
}

LineLoan::LineLoan(Uart& uart, int socket, int wakeFd, LoanFraming framing, bool lendNow)
    : m_uart(uart), m_socket(socket), m_wakeFd(wakeFd), m_framing(framing) {
    if (m_framing == LoanFraming::Cable) {
        m_frameIn.resize(BufferBytes);
    }
    if (lendNow) {
        m_lent = true;
        m_uart.lendLine(*this);
    }
    m_thread = std::thread([this] { run(); });
}

LineLoan::~LineLoan() {
    // Back first: from here on the I/O thread no longer calls us.
    if (lent()) {
        m_uart.takeLineBack();
    }
    m_stop.store(true);
    wakeRelay();
    m_thread.join();
    ::close(m_socket);
    ::close(m_wakeFd);
}

bool LineLoan::lent() const {
    std::lock_guard lock(m_mutex);
    return m_lent;
}

void LineLoan::lend(bool on, std::chrono::milliseconds settle) {
    if (on == lent()) {
        return;
    }
    if (on) {
        {
            std::lock_guard lock(m_mutex);
            m_lent = true;
        }
        // The UART reports the far end's lines at once (linesFromLine).
        m_uart.lendLine(*this);
        wakeRelay();
        return;
    }
    // What the child sent before it gave the line up goes out first.
    const auto until = std::chrono::steady_clock::now() + settle;
    for (;;) {
        wakeRelay();
        int unread = 0;
        (void)::ioctl(m_socket, FIONREAD, &unread);
        {
            std::lock_guard lock(m_mutex);
            if (m_toLine.count == 0 && (unread == 0 || m_childClosed)) {
                break;
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_uart.takeLineBack();
    std::lock_guard lock(m_mutex);
    m_lent = false;
    ++m_resets;  // a send or receive in flight on the relay is not counted
    // Bytes of this loan in either direction belong to nobody now.
    m_fromLine.head = m_fromLine.count = 0;
    m_toLine.head = m_toLine.count = 0;
    m_frameOut.clear();
    m_frameOutAt = 0;
}

void LineLoan::linesFromLine(uint8_t dceLines) {
    if (m_framing != LoanFraming::Cable) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_dceLines = dceLines;
        m_linesPending = true;
    }
    wakeRelay();
}

bool LineLoan::drainedToLine() {
    wakeRelay();
    std::lock_guard lock(m_mutex);
    return m_childClosed && m_toLine.count == 0;
}

size_t LineLoan::roomFromLine() const {
    std::lock_guard lock(m_mutex);
    const size_t room = m_fromLine.room();
    if (room == 0) {
        // The I/O thread stops reading the line until woken (writeToChild).
        m_lineWaiting = true;
    }
    return room;
}

void LineLoan::fromLine(std::span<const uint8_t> bytes) {
    {
        std::lock_guard lock(m_mutex);
        // Dropped only when the line sends more than it was offered room for.
        (void)m_fromLine.push(bytes);
    }
    wakeRelay();
}

size_t LineLoan::toLine(std::span<uint8_t> out) {
    size_t taken = 0;
    {
        std::lock_guard lock(m_mutex);
        taken = m_toLine.pop(out);
    }
    if (taken > 0) {
        wakeRelay();  // room again for what the child writes
    }
    return taken;
}

void LineLoan::wakeRelay() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
}

// Reads what the child wrote into the line-bound ring; false once the child
// closed its end. Raw bytes are read straight into the ring; cable frames
// are read into m_frameIn and their data decoded into the ring (a frame's
// data bytes are never more than the bytes read, so reading at most the
// ring's room never overfills it).
bool LineLoan::readFromChild() {
    std::unique_lock lock(m_mutex);
    const bool framed = m_framing == LoanFraming::Cable;
    bool got = false;
    for (;;) {
        const std::span<uint8_t> into =
            framed
                ? std::span<uint8_t>(m_frameIn.data(), std::min(m_toLine.room(), m_frameIn.size()))
                : m_toLine.freeRun();
        if (into.empty()) {
            break;
        }
        const uint64_t resets = m_resets;
        lock.unlock();
        const ssize_t n = ::recv(m_socket, into.data(), into.size(), 0);
        lock.lock();
        if (n > 0) {
            const size_t before = m_toLine.count;
            if (framed) {
                // Every byte goes through the decoder, which keeps the frames
                // in step; their data is dropped there while not lent.
                takeFramesLocked(std::span<const uint8_t>(into.data(), static_cast<size_t>(n)));
            } else if (resets == m_resets) {
                m_toLine.count += static_cast<size_t>(n);
            }  // else taken back meanwhile: these bytes belong to nobody
            got = got || m_toLine.count > before;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            m_childClosed = true;
        }
        break;
    }
    lock.unlock();
    if (got) {
        m_uart.borrowerReady();
    }
    return !m_childClosed;
}

// The next bytes for the child: the ring's first run (raw), or the rest of
// the frames being sent, encoded afresh once they are all out (cable).
std::span<const uint8_t> LineLoan::nextForChildLocked() {
    if (m_framing == LoanFraming::Raw) {
        return m_fromLine.usedRun();
    }
    if (m_frameOutAt == m_frameOut.size()) {
        encodeForChildLocked();
    }
    return {m_frameOut.data() + m_frameOutAt, m_frameOut.size() - m_frameOutAt};
}

// Writes bytes from the line to the child; true when the line side was
// waiting for the room this made.
bool LineLoan::writeToChild() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        const std::span<const uint8_t> run = nextForChildLocked();
        if (run.empty()) {
            break;
        }
        const uint64_t resets = m_resets;
        lock.unlock();
        const ssize_t n = ::send(m_socket, run.data(), run.size(), MSG_NOSIGNAL);
        lock.lock();
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The child is gone: what the line still sends has nobody to read it.
                m_fromLine.head = m_fromLine.count = 0;
                m_frameOut.clear();
                m_frameOutAt = 0;
            }
            break;
        }
        if (resets != m_resets) {
            continue;  // taken back meanwhile: the rest of what was sent is dropped
        }
        if (m_framing == LoanFraming::Raw) {
            m_fromLine.head = (m_fromLine.head + static_cast<size_t>(n)) % m_fromLine.bytes.size();
            m_fromLine.count -= static_cast<size_t>(n);
        } else {
            m_frameOutAt += static_cast<size_t>(n);
        }
    }
    const bool madeRoom = m_lineWaiting && m_fromLine.room() > 0;
    if (madeRoom) {
        m_lineWaiting = false;
    }
    lock.unlock();
    if (madeRoom) {
        m_uart.borrowerReady();  // the I/O thread reads the line again
    }
    return madeRoom;
}

// Cable framing: the child's Data frames go to the line while it is lent;
// its Lines and Settings frames are its own UART's business.
void LineLoan::takeFramesLocked(std::span<const uint8_t> bytes) {
    cable::FrameCallbacks sink;
    sink.data = [this](std::span<const uint8_t> data) {
        if (m_lent) {
            (void)m_toLine.push(data);
        }
    };
    m_decoder.feed(bytes, sink);
}

// Cable framing: the far end's lines when they changed, then what the line
// sent, as frames in m_frameOut (empty when there is nothing to send).
void LineLoan::encodeForChildLocked() {
    m_frameOut.clear();
    m_frameOutAt = 0;
    if (!m_lent) {
        return;
    }
    if (m_linesPending) {
        m_linesPending = false;
        cable::appendLines(m_frameOut, m_dceLines);
    }
    const std::span<const uint8_t> run = m_fromLine.usedRun();
    if (!run.empty()) {
        cable::appendData(m_frameOut, run);
        m_fromLine.head = (m_fromLine.head + run.size()) % m_fromLine.bytes.size();
        m_fromLine.count -= run.size();
    }
}

void LineLoan::run() {
    while (!m_stop.load()) {
        short events = 0;
        {
            std::lock_guard lock(m_mutex);
            if (!m_childClosed && m_toLine.room() > 0) {
                events |= POLLIN;
            }
            if (m_fromLine.count > 0 || m_frameOutAt < m_frameOut.size() ||
                (m_linesPending && m_lent)) {
                events |= POLLOUT;
            }
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {events != 0 ? m_socket : -1, events, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_wakeFd, &value, sizeof value);
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            (void)readFromChild();
        }
        if (fds[1].revents & (POLLOUT | POLLERR)) {
            (void)writeToChild();
        }
    }
}

}  // namespace pc::serial
