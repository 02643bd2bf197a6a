#pragma once
// A relay between two pairs of pipes that damages the line the way a bad
// modem call does: single bytes flipped, bursts dropped, the line stalling
// for a while; it can also pace the line to a serial speed. A thread copies both directions until
// either side closes, then closes the other side's ends so the drop is seen. Faults follow a seeded
// generator, so a failing case repeats.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <thread>

namespace engine {

struct LineFaults {
    uint32_t flipOneIn = 0;       // flip one bit of about one byte in this many
    uint32_t dropBurstEvery = 0;  // drop a burst about this many bytes apart (towards the receiver)
    uint32_t dropBurstBytes = 0;
    uint32_t stallAfterBytes = 0;  // towards the receiver; 0: never
    uint32_t stallMilliseconds = 0;
    uint32_t seed = 1;
    // The line's speed towards the receiver in bytes a second; 0: as fast
    // as the pipes go.
    uint32_t bytesPerSecond = 0;
};

class CorruptingRelay {
public:
    // Sender side: we read what the sender wrote from senderOut and write
    // the receiver's answers to senderIn; likewise for the receiver. The
    // relay owns the four descriptors and closes them.
    CorruptingRelay(int senderOut, int senderIn, int receiverOut, int receiverIn, LineFaults faults)
        : m_senderOut(senderOut),
          m_senderIn(senderIn),
          m_receiverOut(receiverOut),
          m_receiverIn(receiverIn),
          m_faults(faults),
          m_random(faults.seed),
          m_thread([this] { run(); }) {}
    ~CorruptingRelay() {
        m_stop = true;
        m_thread.join();
        closeAll();
    }
    CorruptingRelay(const CorruptingRelay&) = delete;
    CorruptingRelay& operator=(const CorruptingRelay&) = delete;

    // When the first ZDATA header went towards the receiver: the start of
    // the data phase, for timing a transfer without its start-up.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> firstDataHeader() const {
        if (!m_sawDataHeader) {
            return std::nullopt;
        }
        return m_dataHeaderTime;
    }
    // Bytes that went towards the receiver.
    [[nodiscard]] uint64_t forwarded() const { return m_forwarded; }
    [[nodiscard]] uint32_t flipped() const { return m_flipped; }
    [[nodiscard]] uint32_t dropped() const { return m_dropped; }

private:
    void run() {
        std::array<uint8_t, 4096> buffer{};
        while (!m_stop) {
            pollfd fds[2] = {{m_senderOut, POLLIN, 0}, {m_receiverOut, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) {
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                if (fds[side].revents == 0) {
                    continue;
                }
                // A paced line moves in small steps, as a UART does.
                const size_t most = m_faults.bytesPerSecond != 0 && side == 0 ? 64 : buffer.size();
                const ssize_t n = ::read(fds[side].fd, buffer.data(), most);
                if (n <= 0) {
                    closeAll();
                    return;
                }
                const size_t kept = damage(buffer.data(), static_cast<size_t>(n), side == 0);
                writeAll(side == 0 ? m_receiverIn : m_senderIn, buffer.data(), kept);
                if (side == 0) {
                    pace(static_cast<size_t>(n));
                }
            }
        }
    }

    // Damages the bytes in place; returns how many are left.
    size_t damage(uint8_t* bytes, size_t count, bool towardsReceiver) {
        size_t kept = 0;
        for (size_t i = 0; i < count; ++i) {
            uint8_t byte = bytes[i];
            if (towardsReceiver) {
                ++m_forwarded;
                watchForDataHeader(byte);
                if (m_faults.stallAfterBytes != 0 && m_forwarded == m_faults.stallAfterBytes) {
                    std::this_thread::sleep_for(
                        std::chrono::milliseconds(m_faults.stallMilliseconds));
                }
                if (m_dropLeft > 0) {
                    --m_dropLeft;
                    ++m_dropped;
                    continue;
                }
                if (m_faults.dropBurstEvery != 0 && chance(m_faults.dropBurstEvery)) {
                    m_dropLeft = m_faults.dropBurstBytes;
                }
            }
            if (m_faults.flipOneIn != 0 && chance(m_faults.flipOneIn)) {
                byte ^= static_cast<uint8_t>(1u << (m_random() % 8));
                ++m_flipped;
            }
            bytes[kept++] = byte;
        }
        return kept;
    }

    // '*' ZDLE, 'A' or 'C', type 10: a binary ZDATA header.
    void watchForDataHeader(uint8_t byte) {
        m_lastFour = m_lastFour << 8 | byte;
        if (!m_sawDataHeader && (m_lastFour == 0x2A18410Au || m_lastFour == 0x2A18430Au)) {
            m_dataHeaderTime = std::chrono::steady_clock::now();
            m_sawDataHeader = true;
        }
    }

    // A line that was idle has no time in hand: a chunk that follows the
    // one before it within a UART FIFO's worth of time (about 2 ms) goes
    // on the line right after it; after a longer gap it starts now.
    void pace(size_t bytes) {
        if (m_faults.bytesPerSecond == 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lineFree > std::chrono::milliseconds(2)) {
            m_lineFree = now;
        }
        m_lineFree += std::chrono::microseconds(bytes * 1000000 / m_faults.bytesPerSecond);
        std::this_thread::sleep_until(m_lineFree);
    }

    bool chance(uint32_t oneIn) { return m_random() % oneIn == 0; }

    static void writeAll(int fd, const uint8_t* bytes, size_t count) {
        while (count > 0) {
            const ssize_t n = ::write(fd, bytes, count);
            if (n <= 0) {
                return;
            }
            bytes += n;
            count -= static_cast<size_t>(n);
        }
    }

    void closeAll() {
        for (int* fd : {&m_senderOut, &m_senderIn, &m_receiverOut, &m_receiverIn}) {
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
        }
    }

    int m_senderOut;
    int m_senderIn;
    int m_receiverOut;
    int m_receiverIn;
    LineFaults m_faults;
    std::minstd_rand m_random;
    std::atomic<bool> m_stop{false};
    std::atomic<uint32_t> m_flipped{0};
    std::atomic<uint32_t> m_dropped{0};
    std::atomic<uint64_t> m_forwarded{0};
    uint32_t m_dropLeft = 0;
    uint32_t m_lastFour = 0;
    std::chrono::steady_clock::time_point m_dataHeaderTime;
    std::atomic<bool> m_sawDataHeader{false};
    std::chrono::steady_clock::time_point m_lineFree;
    std::thread m_thread;
};

}  // namespace engine
