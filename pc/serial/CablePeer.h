#pragma once
// The DCE end of the cable protocol for tests: what a modem would be, but
// driven by the test. It sets CTS, DSR, DCD and RI, sends data (holding it
// while the DTE's RTS is low), and records the data, DTR, RTS, break and line
// settings that the UART sends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pc/serial/CableCodec.h"

namespace pc::serial {

class CablePeer {
public:
    using Duration = std::chrono::milliseconds;

    // A connected pair: the peer keeps one end, dteFd is the other, for a
    // CableLine. Returns nullptr on failure.
    [[nodiscard]] static std::unique_ptr<CablePeer> createPair(int& dteFd);
    // Listens on a Unix socket path and serves the first DTE that connects.
    [[nodiscard]] static std::unique_ptr<CablePeer> listen(const std::filesystem::path& path,
                                                           std::string& error);
    ~CablePeer();
    CablePeer(const CablePeer&) = delete;
    CablePeer& operator=(const CablePeer&) = delete;

    // cable::DceLine bits; sent at once.
    void setLines(uint8_t dceLines);
    // Queues bytes toward the DTE.
    void send(std::span<const uint8_t> bytes);
    void send(const std::string& text);
    // Stops or resumes reading the socket (a DCE whose buffers are full).
    void setReading(bool reading);

    // Everything received so far, and waits for conditions on it.
    std::vector<uint8_t> received() const;
    bool waitForReceived(size_t bytes, Duration timeout) const;
    bool waitForDteLines(const std::function<bool(uint8_t)>& condition, Duration timeout) const;
    bool waitForSettings(const cable::LineSettings& settings, Duration timeout) const;
    bool waitUntilSent(Duration timeout) const;

    bool connected() const;
    std::optional<uint8_t> dteLines() const;  // none until the DTE sends its lines
    std::optional<cable::LineSettings> settings() const;
    size_t rtsDrops() const;    // times RTS went from high to low
    size_t breaksSeen() const;  // times break went on
    size_t pendingBytes() const;

private:
    CablePeer(int listenFd, int fd);
    void run();
    void wake();
    bool serviceSocket(short revents);
    bool writeOut();

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    int m_listenFd = -1;
    int m_fd = -1;
    int m_wakeFd = -1;
    bool m_stop = false;
    bool m_reading = true;
    std::vector<uint8_t> m_toSend;   // data not yet framed
    std::vector<uint8_t> m_out;      // framed, being written
    size_t m_outAt = 0;
    std::vector<uint8_t> m_received;
    std::optional<uint8_t> m_dteLines;
    std::optional<cable::LineSettings> m_settings;
    size_t m_rtsDrops = 0;
    size_t m_breaks = 0;
    cable::FrameDecoder m_decoder;
    std::thread m_thread;
};

}  // namespace pc::serial
