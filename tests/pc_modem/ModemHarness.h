#pragma once
// Test helpers for driving the real kavro-modem process: a temporary
// directory, the process itself, a DTE end of the cable, and loopback TCP
// peers (raw and libtelnet-based) for it to call or to call it.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/serial/CableCodec.h"

struct telnet_t;
union telnet_event_t;

namespace modem_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return m_path + "/" + name; }
    void write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

// Something the pump loop watches.
class Pumped {
public:
    virtual ~Pumped() = default;
    [[nodiscard]] virtual int pollFd() const = 0;
    virtual void readable() = 0;
};

// Polls every peer until done() holds or timeoutMs passes; returns done().
bool pumpUntil(const std::vector<Pumped*>& peers, const std::function<bool()>& done,
               int timeoutMs = 5000);

class ModemProcess {
public:
    explicit ModemProcess(std::vector<std::string> args);
    ~ModemProcess();
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // Waits for the process to end by itself; its exit status, or nullopt.
    std::optional<int> waitExit(int timeoutMs);
    [[nodiscard]] bool running();

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// A modem process on a socket in its own directory, with a config file.
struct ModemSetup {
    explicit ModemSetup(const std::string& config = "", int lingerMs = 3000);
    TempDir dir;
    std::string socketPath;
    std::unique_ptr<ModemProcess> process;
};

// Waits until a cable client can connect to path.
bool waitForSocket(const std::string& path, int timeoutMs = 5000);

class CableClient final : public Pumped {
public:
    // Connects and reports DTR and RTS on and the line at 2400 bit/s.
    explicit CableClient(const std::string& path, bool announce = true);
    ~CableClient() override;

    [[nodiscard]] bool connected() const { return m_fd >= 0; }
    void send(const std::string& text);
    void sendRaw(const std::vector<uint8_t>& bytes);
    void sendLines(uint8_t lines);
    void sendRate(uint32_t rate);
    void close();

    [[nodiscard]] int pollFd() const override { return reading ? m_fd : -1; }
    void readable() override;

    // Pumps (with the extra peers) until the received text contains what.
    bool waitForText(const std::string& what, const std::vector<Pumped*>& others = {},
                     int timeoutMs = 5000);
    bool waitForLines(uint8_t mask, uint8_t value, const std::vector<Pumped*>& others = {},
                      int timeoutMs = 5000);
    [[nodiscard]] bool dcd() const {
        return m_lines && (*m_lines & pc::cable::DceLine::Dcd) != 0;
    }

    std::string received;
    bool reading = true;  // false: leave bytes in the socket (a slow reader)
    bool closedByModem = false;

private:
    void sendFrame(const std::vector<uint8_t>& frame);

    int m_fd = -1;
    pc::cable::FrameDecoder m_decoder;
    std::optional<uint8_t> m_lines;
};

class TcpListener {
public:
    TcpListener();
    ~TcpListener();
    [[nodiscard]] uint16_t port() const { return m_port; }
    // The next connection within timeoutMs, -1 if none.
    [[nodiscard]] int accept(int timeoutMs = 5000);
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A port that nothing listens on (bound, then closed).
uint16_t closedPort();

// A raw TCP peer on a connected socket.
class RawPeer final : public Pumped {
public:
    explicit RawPeer(int fd) : m_fd(fd) {}
    ~RawPeer() override;
    [[nodiscard]] int pollFd() const override { return reading ? m_fd : -1; }
    void readable() override;
    void send(const std::string& bytes);
    // Sends all of bytes, pumping others meanwhile.
    bool sendAll(const std::string& bytes, const std::vector<Pumped*>& others, int timeoutMs);
    void close();
    [[nodiscard]] int fd() const { return m_fd; }

    std::string received;
    bool closedByPeer = false;
    bool reading = true;

private:
    int m_fd;
};

// A telnet server on a connected socket, offering and asking for options as
// a BBS does, and recording what the modem answers.
class TelnetPeer final : public Pumped {
public:
    explicit TelnetPeer(int fd);
    ~TelnetPeer() override;
    [[nodiscard]] int pollFd() const override { return closedByPeer ? -1 : m_fd; }
    void readable() override;
    void send(const std::string& bytes);      // as telnet data (0FFh doubled)
    void sendRaw(const std::string& bytes);   // exactly these bytes on the wire

    std::string data;          // line data received
    std::string wire;          // everything received, as sent by the modem
    std::string terminalType;  // from TTYPE IS
    std::string windowSize;    // NAWS payload
    bool closedByPeer = false;

private:
    static void onEvent(telnet_t*, telnet_event_t* event, void* self);
    int m_fd;
    telnet_t* m_telnet = nullptr;
};

// A child program (lrzsz) with its standard input and output on pipes,
// started in a directory of its own; standard error goes to /dev/null.
class ChildProcess final : public Pumped {
public:
    ChildProcess(const std::string& directory, std::vector<std::string> argv);
    ~ChildProcess() override;
    [[nodiscard]] int pollFd() const override { return m_out; }
    void readable() override;
    // Writes what the pipe takes of pending, dropping what was written.
    void feed(std::string& pending);
    std::optional<int> exitStatus();

    std::string output;  // read from its standard output, not yet taken

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::optional<int> m_status;
};

// IAC <command> <option> as a string.
std::string iac(uint8_t command, uint8_t option);

// The dial command for the loopback port, e.g. "ATDTraw:127.0.0.1:5000\r".
std::string dialString(uint16_t port, const std::string& prefix = "");

void sleepMs(int ms);

// The resident memory of a process in KB (VmRSS), -1 if unknown.
long residentKb(pid_t pid);

}  // namespace modem_test
