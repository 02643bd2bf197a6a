#pragma once
// A ZmodemPort over a pair of host file descriptors (pipes to a peer
// program), with the time limits waited in real time by poll. Carrier is
// "lost" when the peer closes its end.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/ZmodemBytes.h"
#include "engine/ZmodemPort.h"

namespace engine {

class FdPort final : public ZmodemPort {
public:
    FdPort(int readFd, int writeFd) : m_readFd(readFd), m_writeFd(writeFd) {}

    int16_t readByte(uint16_t limitTicks) override {
        pollfd pfd{m_readFd, POLLIN, 0};
        // 55 ms a tick.
        if (::poll(&pfd, 1, static_cast<int>(limitTicks) * 55) <= 0) {
            return ZResult::Timeout;
        }
        uint8_t byte = 0;
        if (::read(m_readFd, &byte, 1) != 1) {
            return ZResult::Rcdo;
        }
        m_received.push_back(byte);
        return byte;
    }
    void sendByte(uint8_t byte) override { (void)::write(m_writeFd, &byte, 1); }
    void purgeReceive() override {}
    void sendBreak() override {}
    void waitMilliseconds(uint16_t) override {}
    bool escapePressed() override { return false; }
    uint32_t biosTicks() override {
        const auto since = std::chrono::steady_clock::now() - m_start;
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(since).count() / 55);
    }

    [[nodiscard]] const std::vector<uint8_t>& received() const { return m_received; }

private:
    int m_readFd;
    int m_writeFd;
    std::vector<uint8_t> m_received;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

}  // namespace engine
