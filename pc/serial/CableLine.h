#pragma once
// A UART attached through the cable protocol (Cable.h) to a Unix stream
// socket: the modem process or a test's CablePeer.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/serial/CableCodec.h"
#include "pc/serial/LineAttachment.h"

namespace pc::serial {

class CableLine final : public LineAttachment {
public:
    // Connects to the socket; nullptr with a reason when that fails.
    [[nodiscard]] static std::unique_ptr<CableLine> connect(const std::filesystem::path& socket,
                                                            std::string& error);
    // Takes an already connected stream socket.
    explicit CableLine(int fd);
    ~CableLine() override;
    CableLine(const CableLine&) = delete;
    CableLine& operator=(const CableLine&) = delete;

    int fd() const override { return m_fd; }
    // The process at the other end of the socket (the modem), or -1.
    [[nodiscard]] int peerProcess() const;
    bool wantsWrite() const override { return m_outAt < m_outEnd; }
    LineEvent readInto(Uart& uart) override;
    LineEvent writeFrom(Uart& uart) override;
    void awaitInputs(Uart& uart) override;

private:
    void close();
    uint8_t* outputRoom(size_t bytes);
    bool takeData(Uart& uart);
    void takeOutputs(Uart& uart);

    int m_fd = -1;
    cable::FrameDecoder m_decoder;
    std::vector<uint8_t> m_in;
    std::vector<uint8_t> m_out;  // unsent output is [m_outAt, m_outEnd)
    size_t m_outAt = 0;
    size_t m_outEnd = 0;
    uint64_t m_outputsVersion = ~uint64_t{0};
    LineOutputs m_sent;
    bool m_settingsSent = false;
    bool m_linesReceived = false;
};

}  // namespace pc::serial
