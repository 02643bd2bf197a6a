#include "pc/serial/CableLine.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pc::serial {

namespace {

// Largest read from the socket in one go (a lent line's relay holds a
// megabyte, so a stage that was preempted catches up in few reads), and the
// most encoded output held.
constexpr size_t ReadChunk = 256 * 1024;
constexpr size_t OutputLimit = 64 * 1024;
// The output buffer: below the limit, one more whole Data frame and the
// control frames of one pass always fit.
constexpr size_t OutputBytes = OutputLimit + cable::HeaderBytes + cable::MaxPayload + 256;

// The far end reports its lines at once on attaching; a modem that is
// slower than this is taken to have none up yet.
constexpr int InputsWaitMs = 1000;

struct UartSink final : cable::FrameSink {
    explicit UartSink(Uart& u) : uart(u) {}
    void onData(std::span<const uint8_t> bytes) override { uart.lineReceive(bytes); }
    void onLines(uint8_t lines) override {
        uart.setLineInputs(lines);
        linesReceived = true;
    }
    void onSettings(const cable::LineSettings&) override {}  // only the DTE sends these
    void onCallAge(uint32_t milliseconds) override {
        uart.setCallBegan(std::chrono::steady_clock::now() -
                          std::chrono::milliseconds(milliseconds));
    }
    Uart& uart;
    bool linesReceived = false;
};

}  // namespace

std::unique_ptr<CableLine> CableLine::connect(const std::filesystem::path& socketPath,
                                              std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath.string();
    if (path.size() >= sizeof(address.sun_path)) {
        error = "socket path too long: " + path;
        return nullptr;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        error = path + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<CableLine>(fd);
}

CableLine::CableLine(int fd) : m_fd(fd), m_in(ReadChunk), m_out(OutputBytes) {
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

CableLine::~CableLine() { close(); }

int CableLine::peerProcess() const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (m_fd < 0 || ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return -1;
    }
    return credentials.pid;
}

void CableLine::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

LineEvent CableLine::readInto(Uart& uart) {
    if (m_fd < 0) {
        return LineEvent::Closed;
    }
    // Never read more than the UART can hold: a frame's data bytes are at
    // most the bytes read, so the socket keeps the rest (back-pressure).
    const size_t room = std::min(uart.lineReceiveRoom(), ReadChunk);
    if (room == 0) {
        return LineEvent::Ok;
    }
    const ssize_t got = ::read(m_fd, m_in.data(), room);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        close();
        uart.setLineInputs(0);
        return LineEvent::Closed;
    }
    if (got > 0) {
        UartSink sink(uart);
        m_decoder.feed(std::span<const uint8_t>(m_in.data(), static_cast<size_t>(got)), sink);
        m_linesReceived = m_linesReceived || sink.linesReceived;
    }
    return LineEvent::Ok;
}

void CableLine::awaitInputs(Uart& uart) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(InputsWaitMs);
    while (!m_linesReceived && m_fd >= 0 && uart.lineReceiveRoom() > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd readable{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
            return;
        }
        if (readInto(uart) == LineEvent::Closed) {
            return;
        }
    }
}

LineEvent CableLine::writeFrom(Uart& uart) {
    if (m_fd < 0) {
        return LineEvent::Closed;
    }
    // Until the UART has nothing more or the socket is full: a pass that
    // stopped taking at its own output limit and then sent it all would
    // otherwise leave bytes in the UART with nobody asked to come back for
    // them (the I/O thread sleeps; the UART's producer already woke it).
    for (;;) {
        const bool full = takeData(uart);
        takeOutputs(uart);
        while (m_outAt < m_outEnd) {
            const ssize_t put = ::send(m_fd, m_out.data() + m_outAt, m_outEnd - m_outAt, MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    return LineEvent::Ok;  // polled for output: back when it drains
                }
                close();
                uart.setLineInputs(0);
                return LineEvent::Closed;
            }
            m_outAt += static_cast<size_t>(put);
        }
        m_outAt = m_outEnd = 0;
        if (!full) {
            return LineEvent::Ok;
        }
    }
}

// Makes room for `bytes` more at the end of the output, moving what is
// still unsent to the front when it would not fit.
uint8_t* CableLine::outputRoom(size_t bytes) {
    if (m_outEnd + bytes > m_out.size()) {
        std::memmove(m_out.data(), m_out.data() + m_outAt, m_outEnd - m_outAt);
        m_outEnd -= m_outAt;
        m_outAt = 0;
    }
    return m_out.data() + m_outEnd;
}

// Data first, so bytes sent before a line change reach the far end first.
// Taken straight into a Data frame at the end of the output. True when it
// stopped at the output (half its limit) rather than at an empty UART.
bool CableLine::takeData(Uart& uart) {
    for (;;) {
        // Taken again only once half the output has gone: a socket that
        // drains a little at a time then gets large frames, not a small
        // one for every send it takes.
        const size_t pending = m_outEnd - m_outAt;
        if (pending >= OutputLimit / 2) {
            return true;
        }
        const size_t most = std::min<size_t>(OutputLimit - pending, cable::MaxPayload);
        uint8_t* frame = outputRoom(cable::HeaderBytes + most);
        const size_t taken =
            uart.lineTakeTransmitted(std::span<uint8_t>(frame + cable::HeaderBytes, most));
        if (taken == 0) {
            return false;
        }
        frame[0] = static_cast<uint8_t>(cable::FrameType::Data);
        frame[1] = static_cast<uint8_t>(taken & 0xFF);
        frame[2] = static_cast<uint8_t>(taken >> 8);
        m_outEnd += cable::HeaderBytes + taken;
        if (taken < most) {
            // The UART had no more just now; what it gets later wakes the
            // I/O thread again.
            return false;
        }
    }
}

void CableLine::takeOutputs(Uart& uart) {
    const uint64_t version = uart.outputsVersion();
    if (version == m_outputsVersion) {
        return;
    }
    m_outputsVersion = version;
    const LineOutputs outputs = uart.outputs();
    std::vector<uint8_t> frames;
    if (!m_settingsSent || !(outputs.settings == m_sent.settings)) {
        cable::appendSettings(frames, outputs.settings);
        m_settingsSent = true;
    }
    // Until the program sets MCR the far end keeps the lines as it knew
    // them, so a call held with DTR survives a program starting.
    if (outputs.linesSet && (!m_sent.linesSet || outputs.dteLines != m_sent.dteLines)) {
        cable::appendLines(frames, outputs.dteLines);
    }
    m_sent = outputs;
    if (!frames.empty()) {
        std::memcpy(outputRoom(frames.size()), frames.data(), frames.size());
        m_outEnd += frames.size();
    }
}

}  // namespace pc::serial
