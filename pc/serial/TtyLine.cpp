/*
 * Carries bytes, line settings and modem lines between a UART and a host terminal device through a
 * non-blocking descriptor. open() puts the device into raw mode, and the first writeFrom() gives
 * the UART its starting inputs. After that, readInto() moves received bytes in, while writeFrom()
 * applies changed outputs before it queues and writes bytes. pollInputs() samples the modem lines
 * in between. A hard read or write error closes the descriptor, and m_fd at -1 makes later calls
 * report Closed or do nothing.
 */
#include "pc/serial/TtyLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pc::serial {

namespace {

constexpr size_t ReadChunk = 16 * 1024;
constexpr size_t OutputLimit = 16 * 1024;
// The lines are sampled, so a pulse shorter than this can pass unseen.
constexpr std::chrono::milliseconds ModemLinePoll{10};

struct SpeedEntry {
    uint32_t rate;
    speed_t code;
};

constexpr SpeedEntry Speeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The standard speed nearest the programmed rate (divisors like 5 give
// rates termios has no code for).
speed_t speedFor(uint32_t rate) {
    const SpeedEntry* best = &Speeds[0];
    for (const auto& entry : Speeds) {
        const auto distance = [rate](uint32_t r) { return r > rate ? r - rate : rate - r; };
        // Strictly nearer wins, so a tie keeps the lower rate: 1500 is 300 from both 1200 and 1800
        // and gives B1200. A rate of 23040 gives B19200, and anything above 115200 gives B115200.
        if (distance(entry.rate) < distance(best->rate)) {
            best = &entry;
        }
    }
    return best->code;
}

}  // namespace

std::unique_ptr<TtyLine> TtyLine::open(const std::filesystem::path& device, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for carrier and makes later reads and writes return
    // instead of stalling the caller.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = device.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    termios tio{};
    if (!::isatty(fd) || ::tcgetattr(fd, &tio) != 0) {
        error = device.string() + ": not a serial device";
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&tio);
    // CLOCAL makes the driver ignore carrier, so a dropped DCD reaches the program as a modem
    // input and not as a hangup.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS);
    // XON and XOFF bytes must pass through as plain data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, a read with nothing waiting returns 0 at once.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B2400);
    ::cfsetospeed(&tio, B2400);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        // The message is built before the descriptor is closed, because close() may overwrite
        // errno.
        error = device.string() + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<TtyLine>(new TtyLine(fd));
}

TtyLine::TtyLine(int fd) : m_fd(fd) {
    int lines = 0;
    // Success of this query is what marks a device as having modem lines.
    m_hasModemLines = ::ioctl(m_fd, TIOCMGET, &lines) == 0;
}

TtyLine::~TtyLine() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

// Needs an open descriptor, which both callers check first. Clearing the inputs lets the program
// see CTS, DSR and DCD drop.
void TtyLine::close(Uart& uart) {
    ::close(m_fd);
    m_fd = -1;
    uart.setLineInputs(0);
}

std::optional<std::chrono::milliseconds> TtyLine::pollInterval() const {
    // A tty cannot announce line changes through poll(); without modem lines
    // there is nothing to watch.
    if (m_fd < 0) {
        return std::nullopt;
    }
    return m_hasModemLines ? std::optional(ModemLinePoll) : std::nullopt;
}

bool TtyLine::pollInputs(Uart& uart) {
    int lines = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &lines) != 0) {
        return false;
    }
    uint8_t dce = 0;
    if (lines & TIOCM_CTS) dce |= cable::DceLine::Cts;
    if (lines & TIOCM_DSR) dce |= cable::DceLine::Dsr;
    if (lines & TIOCM_CAR) dce |= cable::DceLine::Dcd;
    if (lines & TIOCM_RNG) dce |= cable::DceLine::Ri;
    uart.setLineInputs(dce);
    // m_polledLines starts empty, so the first successful poll reports a change even when no line
    // is on.
    const bool changed = m_polledLines != dce;
    m_polledLines = dce;
    return changed;
}

LineEvent TtyLine::readInto(Uart& uart) {
    if (m_fd < 0) {
        return LineEvent::Closed;
    }
    const size_t room = std::min(uart.lineReceiveRoom(), ReadChunk);
    // Bytes the UART has no room for stay in the kernel's buffer until a later pass.
    if (room == 0) {
        return LineEvent::Ok;
    }
    uint8_t buffer[ReadChunk];
    const ssize_t got = ::read(m_fd, buffer, room);
    if (got > 0) {
        uart.lineReceive(std::span<const uint8_t>(buffer, static_cast<size_t>(got)));
    } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        // EIO: the other side of a pty closed, or a USB adapter went away.
        close(uart);
        return LineEvent::Closed;
    }
    return LineEvent::Ok;
}

LineEvent TtyLine::writeFrom(Uart& uart) {
    if (m_fd < 0) {
        return LineEvent::Closed;
    }
    // The inputs must be set before any bytes are taken, since the UART's transmitter runs only
    // while CTS is on.
    if (!m_settingsApplied) {
        m_settingsApplied = true;
        if (!m_hasModemLines) {
            uart.setLineInputs(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
        } else {
            (void)pollInputs(uart);
        }
    }
    // The version is read before the outputs, so a change arriving in between shows a newer
    // version on the next pass and is applied then.
    if (const uint64_t version = uart.outputsVersion(); version != m_outputsVersion) {
        m_outputsVersion = version;
        applyOutputs(uart.outputs());
    }
    // Until the UART has nothing more or the device is full, so bytes left
    // in the UART when a pass stopped at the output limit are not stranded.
    for (;;) {
        if (m_outAt == m_out.size()) {
            m_out.clear();
            m_outAt = 0;
        }
        uint8_t chunk[4096];
        size_t taken = 0;
        // The limit is tested before each chunk, so up to 16383 + 4096 = 20479 bytes can be
        // pending.
        while (m_out.size() - m_outAt < OutputLimit &&
               (taken = uart.lineTakeTransmitted(chunk)) > 0) {
            m_out.insert(m_out.end(), chunk, chunk + taken);
        }
        // Noted before writing moves m_outAt. When not full, the UART had run dry and one round is
        // enough.
        const bool full = m_out.size() - m_outAt >= OutputLimit;
        while (m_outAt < m_out.size()) {
            const ssize_t put = ::write(m_fd, m_out.data() + m_outAt, m_out.size() - m_outAt);
            if (put < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    // The unwritten rest stays in m_out from m_outAt on, and wantsWrite() reports
                    // it.
                    return LineEvent::Ok;
                }
                close(uart);
                return LineEvent::Closed;
            }
            m_outAt += static_cast<size_t>(put);
        }
        if (!full) {
            return LineEvent::Ok;
        }
    }
}

void TtyLine::applyOutputs(const LineOutputs& outputs) {
    termios tio{};
    // Starting from the device's current settings keeps the raw mode and flow-control flags that
    // open() chose.
    if (::tcgetattr(m_fd, &tio) == 0) {
        const cable::LineSettings& s = outputs.settings;
        ::cfsetispeed(&tio, speedFor(s.rateBitsPerSecond));
        ::cfsetospeed(&tio, speedFor(s.rateBitsPerSecond));
        // The old framing bits go first because the code below only sets bits; no parity, for
        // example, is just their absence.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
        // The clamp keeps the index within the table: 8 data bits give index 3, CS8.
        tio.c_cflag |= Sizes[std::clamp<int>(s.dataBits, 5, 8) - 5];
        switch (s.parity) {
            case cable::Parity::None:
                break;
            case cable::Parity::Odd:
                tio.c_cflag |= PARENB | PARODD;
                break;
            case cable::Parity::Even:
                tio.c_cflag |= PARENB;
                break;
            case cable::Parity::Mark:
                // CMSPAR makes the parity bit constant: 1 with PARODD, 0 without.
                tio.c_cflag |= PARENB | CMSPAR | PARODD;
                break;
            case cable::Parity::Space:
                tio.c_cflag |= PARENB | CMSPAR;
                break;
        }
        if (s.stopBits == 2) {
            tio.c_cflag |= CSTOPB;
        }
        ::tcsetattr(m_fd, TCSANOW, &tio);
    }
    // Until the program sets MCR the device keeps DTR as it is.
    if (outputs.linesSet && m_hasModemLines) {
        int lines = 0;
        if (::ioctl(m_fd, TIOCMGET, &lines) == 0) {
            lines &= ~(TIOCM_DTR | TIOCM_RTS);
            if (outputs.dteLines & cable::DteLine::Dtr) lines |= TIOCM_DTR;
            if (outputs.dteLines & cable::DteLine::Rts) lines |= TIOCM_RTS;
            ::ioctl(m_fd, TIOCMSET, &lines);
        }
    }
    const bool breakOn = (outputs.dteLines & cable::DteLine::Break) != 0;
    // Break is switched only when it differs from the last applied outputs, so a mere rate change
    // does not touch it.
    if (breakOn != ((m_applied.dteLines & cable::DteLine::Break) != 0)) {
        ::ioctl(m_fd, breakOn ? TIOCSBRK : TIOCCBRK);
    }
    m_applied = outputs;
}

}  // namespace pc::serial
