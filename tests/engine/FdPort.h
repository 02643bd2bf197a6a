#pragma once
// A ZmodemPort over a pair of host file descriptors (pipes to a peer
// program), with the time limits waited in real time by poll. Carrier is
// "lost" when the peer closes its end. Bytes are written and read in blocks,
// so a transfer of megabytes costs thousands of system calls, not millions:
// written bytes wait in a buffer until it fills or the port is about to
// wait for the peer. A tick lasts 55 ms unless a test makes the clock run
// faster, so that its timeouts pass sooner.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/ZmodemBytes.h"
#include "engine/ZmodemPort.h"

namespace engine {

class FdPort final : public ZmodemPort {
public:
    FdPort(int readFd, int writeFd, int millisecondsPerTick = 55)
        : m_readFd(readFd), m_writeFd(writeFd), m_tickMilliseconds(millisecondsPerTick) {}
    ~FdPort() override { flush(); }
    FdPort(const FdPort&) = delete;
    FdPort& operator=(const FdPort&) = delete;

    int16_t readByte(uint16_t limitTicks) override {
        if (m_inNext == m_in.size()) {
            // A look with no limit (a sender checking for a reply while it
            // streams) does not wait, so what it has written may gather on.
            if (limitTicks > 0) {
                flush();
            }
            if (m_closed) {
                return ZResult::Rcdo;
            }
            pollfd pfd{m_readFd, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(limitTicks) * m_tickMilliseconds) <= 0) {
                return ZResult::Timeout;
            }
            if (!fill()) {
                return ZResult::Rcdo;
            }
        }
        const uint8_t byte = m_in[m_inNext++];
        if (m_keepReceived) {
            m_received.push_back(byte);
        }
        return byte;
    }
    void sendByte(uint8_t byte) override {
        m_out.push_back(byte);
        if (m_out.size() >= OutBlockBytes) {
            flush();
        }
    }
    void sendBytes(std::span<const uint8_t> bytes) override {
        m_out.insert(m_out.end(), bytes.begin(), bytes.end());
        if (m_out.size() >= OutBlockBytes) {
            flush();
        }
    }
    std::span<const uint8_t> waitingBytes() override {
        return std::span<const uint8_t>(m_in).subspan(m_inNext);
    }
    void takeWaiting(size_t count) override {
        if (m_keepReceived) {
            m_received.insert(m_received.end(), m_in.begin() + static_cast<ptrdiff_t>(m_inNext),
                              m_in.begin() + static_cast<ptrdiff_t>(m_inNext + count));
        }
        m_inNext += count;
    }
    void purgeReceive() override {
        flush();
        m_inNext = m_in.size();
        pollfd pfd{m_readFd, POLLIN, 0};
        while (!m_closed && ::poll(&pfd, 1, 0) > 0 && fill()) {
            m_inNext = m_in.size();
        }
    }
    void sendBreak() override {}
    void waitMilliseconds(uint16_t) override { flush(); }
    bool escapePressed() override { return false; }
    bool carrierPresent() override {
        if (m_closed) {
            return false;
        }
        // A hung-up pipe with nothing left to read is a dropped line.
        pollfd pfd{m_readFd, POLLIN, 0};
        if (m_inNext == m_in.size() && ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) == 0) {
            m_closed = true;
        }
        return !m_closed;
    }
    uint32_t biosTicks() override {
        const auto since = std::chrono::steady_clock::now() - m_start;
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count() /
            m_tickMilliseconds);
    }

    // Writes what waits in the buffer; a peer that has gone takes nothing.
    void flush() {
        size_t done = 0;
        while (done < m_out.size()) {
            const ssize_t n = ::write(m_writeFd, m_out.data() + done, m_out.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        m_out.clear();
    }
    // Every byte read, for tests that look at what the peer sent (off for
    // long transfers).
    void keepReceived(bool on) { m_keepReceived = on; }
    [[nodiscard]] const std::vector<uint8_t>& received() const { return m_received; }

private:
    static constexpr size_t OutBlockBytes = 8192;
    static constexpr size_t InBlockBytes = 8192;

    bool fill() {
        m_in.resize(InBlockBytes);
        const ssize_t n = ::read(m_readFd, m_in.data(), m_in.size());
        if (n <= 0) {
            m_in.clear();
            m_inNext = 0;
            m_closed = true;
            return false;
        }
        m_in.resize(static_cast<size_t>(n));
        m_inNext = 0;
        return true;
    }

    int m_readFd;
    int m_writeFd;
    int m_tickMilliseconds;
    std::vector<uint8_t> m_in;
    size_t m_inNext = 0;
    std::vector<uint8_t> m_out;
    bool m_closed = false;
    bool m_keepReceived = true;
    std::vector<uint8_t> m_received;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace engine
