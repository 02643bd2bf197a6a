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

// Largest read from the socket in one go, and the most encoded output held.
constexpr size_t ReadChunk = 64 * 1024;
constexpr size_t OutputLimit = 64 * 1024;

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

CableLine::CableLine(int fd) : m_fd(fd), m_in(ReadChunk) {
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
    if (m_outAt == m_out.size()) {
        m_out.clear();
        m_outAt = 0;
    }
    // Data first, so bytes sent before a line change reach the far end first.
    if (m_out.size() - m_outAt < OutputLimit) {
        uint8_t chunk[4096];
        size_t taken = 0;
        while (m_out.size() - m_outAt < OutputLimit && (taken = uart.lineTakeTransmitted(chunk)) > 0) {
            cable::appendData(m_out, std::span<const uint8_t>(chunk, taken));
        }
    }
    if (const uint64_t version = uart.outputsVersion(); version != m_outputsVersion) {
        m_outputsVersion = version;
        const LineOutputs outputs = uart.outputs();
        if (!m_settingsSent || !(outputs.settings == m_sent.settings)) {
            cable::appendSettings(m_out, outputs.settings);
            m_settingsSent = true;
        }
        // Until the program sets MCR the far end keeps the lines as it knew
        // them, so a call held with DTR survives a program starting.
        if (outputs.linesSet && (!m_sent.linesSet || outputs.dteLines != m_sent.dteLines)) {
            cable::appendLines(m_out, outputs.dteLines);
        }
        m_sent = outputs;
    }
    while (m_outAt < m_out.size()) {
        const ssize_t put = ::send(m_fd, m_out.data() + m_outAt, m_out.size() - m_outAt, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                break;
            }
            close();
            uart.setLineInputs(0);
            return LineEvent::Closed;
        }
        m_outAt += static_cast<size_t>(put);
    }
    return LineEvent::Ok;
}

}  // namespace pc::serial
