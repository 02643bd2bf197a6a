#pragma once
// A UART attached to a host serial device (/dev/ttyS*, /dev/ttyUSB*, a pty).
// termios follows the UART's rate and framing, DTR and RTS follow MCR, break
// follows LCR, and CTS, DSR, DCD and RI are read from the device. HUPCL is
// cleared so that DTR stays up when the program leaves with a call up.
//
// A pty has no modem-control lines: DTR and RTS go nowhere, and the port
// sees CTS, DSR and DCD on, as through a null-modem cable.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/serial/LineAttachment.h"

namespace pc::serial {

class TtyLine final : public LineAttachment {
public:
    [[nodiscard]] static std::unique_ptr<TtyLine> open(const std::filesystem::path& device,
                                                       std::string& error);
    ~TtyLine() override;
    TtyLine(const TtyLine&) = delete;
    TtyLine& operator=(const TtyLine&) = delete;

    int fd() const override { return m_fd; }
    bool wantsWrite() const override { return m_outAt < m_out.size(); }
    LineEvent readInto(Uart& uart) override;
    LineEvent writeFrom(Uart& uart) override;
    std::optional<std::chrono::milliseconds> pollInterval() const override;
    bool pollInputs(Uart& uart) override;

    // Whether the device has modem-control lines (a pty has none).
    bool hasModemLines() const { return m_hasModemLines; }

private:
    explicit TtyLine(int fd);
    void applyOutputs(const LineOutputs& outputs);
    void close(Uart& uart);

    int m_fd = -1;
    bool m_hasModemLines = false;
    std::optional<uint8_t> m_polledLines;  // the lines the last poll read
    std::vector<uint8_t> m_out;
    size_t m_outAt = 0;
    uint64_t m_outputsVersion = ~uint64_t{0};
    LineOutputs m_applied;
    bool m_settingsApplied = false;
};

}  // namespace pc::serial
