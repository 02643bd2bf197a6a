/*
 * Starts the modem program as a child process and plays the parties around it: the terminal on a
 * Unix socket, remote ends on loopback TCP, and helper programs on pipes. Input moves only while a
 * test waits: pumpUntil polls the peers it is given and calls readable(), which fills the buffers
 * that the wait condition then inspects. A peer left out of a wait is therefore not read during
 * it. Objects that own a descriptor, process or directory release it in their destructors.
 */
#include "ModemHarness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace modem_test {

namespace {

// Uses the steady clock, so a change of the system time can't shorten or stretch a wait. Only
// differences between two values mean anything.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool connectUnix(int fd, const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and its last byte is never written, so the path stays terminated. It
    // has to fit in sun_path less one byte.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Reads what is there; false when the other side has closed.
bool readSome(int fd, std::string& into) {
    // One call takes at most 64 KB; what is left keeps the socket readable for the next poll.
    char buffer[65536];
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        into.append(buffer, static_cast<size_t>(n));
        return true;
    }
    // Nothing to read yet, or an interrupted call, leaves the connection open. An end of stream
    // (0) and other errors, such as a reset, both count as closed.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Returns once the kernel has taken every byte or the connection has failed, and doesn't report
// which. It blocks while the other side isn't reading; RawPeer::sendAll is the way to send more
// than the buffers hold.
void sendBlocking(int fd, const char* data, size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE
        // would end the whole test program.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-modem-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it gets the string's own buffer, and m_path is set
    // only if the directory was made.
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir() {
    // Takes up file errors that would otherwise be thrown, and an exception leaving a destructor
    // ends the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::write(const std::string& name, const std::string& text) const {
    // The temporary stream is closed at the end of the statement, so the text is written out
    // before a process started next opens the file.
    std::ofstream(file(name), std::ios::binary) << text;
}

// Tests done() before each poll, so a condition that already holds returns without reading
// anything, and once more when time is up so that the last input still counts.
bool pumpUntil(const std::vector<Pumped*>& peers, const std::function<bool()>& done,
               int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    std::vector<pollfd> fds;
    while (!done()) {
        const int64_t left = end - nowMs();
        if (left <= 0) {
            return done();
        }
        // Rebuilt each round because readable() may close a descriptor. fds and ready grow
        // together: fds[i] always belongs to ready[i], with null and closed peers left out of
        // both.
        fds.clear();
        std::vector<Pumped*> ready;
        for (Pumped* peer : peers) {
            if (peer != nullptr && peer->pollFd() >= 0) {
                fds.push_back({peer->pollFd(), POLLIN, 0});
                ready.push_back(peer);
            }
        }
        // Waits at most 20 ms at a time, since done() can depend on things no polled descriptor
        // reports, such as room to write in sendAll. With 7 ms left it waits 7.
        const int n = poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left, 20)));
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: a hang-up or error must also reach readable(),
            // which is where closing is noticed.
            if (fds[i].revents != 0) {
                ready[i]->readable();
            }
        }
    }
    return true;
}

ModemProcess::ModemProcess(std::vector<std::string> args) {
    const std::string program = std::string(KAVRO_BIN_DIR) + "/kavro-modem";
    // Holds pointers into program and args, so neither may change before execv. The list ends with
    // a null pointer, as execv requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        execv(program.c_str(), argv.data());
        // _exit leaves the child without running the test program's exit handlers or flushing its
        // copied output buffers. 127 is the shell's code for a command that could not be run.
        _exit(127);
    }
}

ModemProcess::~ModemProcess() {
    // A reaped pid may already belong to another process, so it must not be signalled.
    if (m_pid <= 0 || m_reaped) {
        return;
    }
    kill(m_pid, SIGTERM);
    if (!waitExit(3000)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

// Hands out the exit status once. After that, or after running() has reaped the process, it
// returns nullopt, the same as for a timeout.
std::optional<int> ModemProcess::waitExit(int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    while (!m_reaped) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            // Death by a signal is reported as the shell does it: SIGTERM, 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (nowMs() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// waitpid is the only test that works here, as an ended but unreaped child still has its pid. If
// it has ended, this call reaps it and drops the status.
bool ModemProcess::running() {
    if (m_reaped) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_reaped = true;
        return false;
    }
    return true;
}

ModemSetup::ModemSetup(const std::string& config, int lingerMs) {
    socketPath = dir.file("modem-com1.sock");
    std::vector<std::string> args = {"--socket", socketPath, "--linger-ms",
                                     std::to_string(lingerMs)};
    if (!config.empty()) {
        // The file must be complete before the process starts below. With an empty config no
        // --config is passed at all.
        dir.write("kavro.cfg", config);
        args.push_back("--config");
        args.push_back(dir.file("kavro.cfg"));
    }
    process = std::make_unique<ModemProcess>(args);
    waitForSocket(socketPath);
}

// Tries a real connection, because the socket's file exists from bind on while connecting succeeds
// only after listen. The modem sees this trial as a client that leaves at once.
bool waitForSocket(const std::string& path, int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool ok = connectUnix(fd, path);
        ::close(fd);
        if (ok) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

CableClient::CableClient(const std::string& path, bool announce) {
    m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!connectUnix(m_fd, path)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    // Raises DTR and RTS and sets 2400 bit/s, like a program opening the port. Without announce
    // the test decides what the modem hears first.
    if (announce) {
        sendLines(pc::cable::DteLine::Dtr | pc::cable::DteLine::Rts);
        sendRate(2400);
    }
}

CableClient::~CableClient() {
    close();
}

void CableClient::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void CableClient::sendFrame(const std::vector<uint8_t>& frame) {
    sendBlocking(m_fd, reinterpret_cast<const char*>(frame.data()), frame.size());
}

void CableClient::send(const std::string& text) {
    std::vector<uint8_t> frame;
    pc::cable::appendData(frame, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    sendFrame(frame);
}

// Sends the bytes with no framing added, so a test can write partial or malformed frames.
void CableClient::sendRaw(const std::vector<uint8_t>& bytes) {
    sendFrame(bytes);
}

void CableClient::sendLines(uint8_t lines) {
    std::vector<uint8_t> frame;
    pc::cable::appendLines(frame, lines);
    sendFrame(frame);
}

void CableClient::sendRate(uint32_t rate) {
    std::vector<uint8_t> frame;
    pc::cable::LineSettings settings;
    settings.rateBitsPerSecond = rate;
    pc::cable::appendSettings(frame, settings);
    sendFrame(frame);
}

void CableClient::readable() {
    // While reading is off, data stays in the socket, so the buffers fill up and the modem feels a
    // terminal that doesn't read.
    if (!reading || m_fd < 0) {
        return;
    }
    std::string bytes;
    if (!readSome(m_fd, bytes)) {
        closedByModem = true;
        close();
    }
    pc::cable::FrameCallbacks sink;
    sink.data = [&](std::span<const uint8_t> data) { received.append(data.begin(), data.end()); };
    // Keeps just the latest state; a line that drops and rises within one read leaves no trace.
    sink.lines = [&](uint8_t lines) { m_lines = lines; };
    m_decoder.feed({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, sink);
}

// Searches everything received so far, so older text can satisfy it. Clear received first when
// waiting for a second "OK".
bool CableClient::waitForText(const std::string& what, const std::vector<Pumped*>& others,
                              int timeoutMs) {
    std::vector<Pumped*> peers = others;
    peers.push_back(this);
    return pumpUntil(peers, [&] { return received.find(what) != std::string::npos; }, timeoutMs);
}

bool CableClient::waitForLines(uint8_t mask, uint8_t value, const std::vector<Pumped*>& others,
                               int timeoutMs) {
    std::vector<Pumped*> peers = others;
    peers.push_back(this);
    // m_lines is empty until the modem first reports its lines, so waiting for 0 doesn't succeed
    // before that. value may only have bits that are in mask.
    return pumpUntil(peers, [&] { return m_lines && (*m_lines & mask) == value; }, timeoutMs);
}

TcpListener::TcpListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0, which lets the kernel pick a free port, and getsockname then reads it
    // back. Tests running side by side thus don't compete for a fixed number.
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(m_fd, 4) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_port = ntohs(address.sin_port);
    }
}

TcpListener::~TcpListener() {
    ::close(m_fd);
}

// Returns -1 when no call comes in time; otherwise the caller owns the descriptor.
int TcpListener::accept(int timeoutMs) {
    pollfd fd{m_fd, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) != 1) {
        return -1;
    }
    return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

// The listener is destroyed on return, so a call to this port is refused as long as nobody else
// binds it.
uint16_t closedPort() {
    TcpListener listener;
    return listener.port();
}

RawPeer::~RawPeer() {
    close();
}

void RawPeer::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void RawPeer::readable() {
    if (!readSome(m_fd, received)) {
        closedByPeer = true;
        // An ended stream polls as readable for good, so reading stops here. The descriptor stays
        // open, as this side may still send.
        reading = false;
    }
}

void RawPeer::send(const std::string& bytes) {
    sendBlocking(m_fd, bytes.data(), bytes.size());
}

bool RawPeer::sendAll(const std::string& bytes, const std::vector<Pumped*>& others,
                      int timeoutMs) {
    size_t sent = 0;
    return pumpUntil(
        others,
        [&] {
            // The sending happens inside the wait condition: each round pushes what the socket
            // takes, then pumpUntil lets the others read. A blocking send could wait forever for a
            // reader that this same thread has to run.
            while (sent < bytes.size()) {
                const ssize_t n =
                    ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            return sent == bytes.size();
        },
        timeoutMs);
}

namespace {

// What the test server itself asks for and offers.
const telnet_telopt_t ServerOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_LINEMODE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_STATUS, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

// m_fd must be set before the first negotiation, since libtelnet calls onEvent at once and that
// writes to it. BINARY is in the option table but not proposed here, so it is agreed to only when
// the modem asks.
TelnetPeer::TelnetPeer(int fd) : m_fd(fd) {
    m_telnet = telnet_init(ServerOptions, &TelnetPeer::onEvent, 0, this);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_LINEMODE);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_STATUS);
}

TelnetPeer::~TelnetPeer() {
    telnet_free(m_telnet);
    ::close(m_fd);
}

void TelnetPeer::readable() {
    std::string bytes;
    if (!readSome(m_fd, bytes)) {
        closedByPeer = true;
    }
    // wire keeps the bytes as they came, commands included; telnet_recv sorts the same bytes and
    // calls onEvent, where plain data ends up in data.
    wire += bytes;
    telnet_recv(m_telnet, bytes.data(), bytes.size());
}

// telnet_send doubles each 0xFF so that it arrives as data. sendRaw doesn't, which is how a test
// writes commands of its own.
void TelnetPeer::send(const std::string& bytes) {
    telnet_send(m_telnet, bytes.data(), bytes.size());
}

void TelnetPeer::sendRaw(const std::string& bytes) {
    sendBlocking(m_fd, bytes.data(), bytes.size());
}

void TelnetPeer::onEvent(telnet_t* telnet, telnet_event_t* event, void* self) {
    auto& peer = *static_cast<TelnetPeer*>(self);
    switch (event->type) {
        case TELNET_EV_SEND:
            sendBlocking(peer.m_fd, event->data.buffer, event->data.size);
            break;
        case TELNET_EV_DATA:
            peer.data.append(event->data.buffer, event->data.size);
            break;
        case TELNET_EV_WILL:
            if (event->neg.telopt == TELNET_TELOPT_TTYPE) {
                // WILL only says the modem is able to name its terminal; the name has to be
                // requested and arrives later as TELNET_EV_TTYPE.
                telnet_ttype_send(telnet);
            }
            break;
        case TELNET_EV_TTYPE:
            if (event->ttype.cmd == TELNET_TTYPE_IS && event->ttype.name != nullptr) {
                peer.terminalType = event->ttype.name;
            }
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (event->sub.telopt == TELNET_TELOPT_NAWS) {
                // Kept as raw bytes, width then height, high byte first: 80 by 24 is 0, 80, 0, 24.
                peer.windowSize.assign(event->sub.buffer, event->sub.size);
            }
            break;
        default:
            break;
    }
}

ChildProcess::ChildProcess(const std::string& directory, std::vector<std::string> argv) {
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If it inherited the write end
    // of its own input, it would never see that input end. dup2 clears the flag on the copies it
    // makes.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<char*> args;
    for (auto& arg : argv) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        if (chdir(directory.c_str()) != 0) {
            _exit(126);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The parent has dropped the child's ends by now, so reading m_out reports the end once the
    // child has closed its output.
    m_in = toChild[1];
    m_out = fromChild[0];
    fcntl(m_in, F_SETFL, O_NONBLOCK);
    fcntl(m_out, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (m_in >= 0) {
        ::close(m_in);
    }
    if (m_out >= 0) {
        ::close(m_out);
    }
    // A stored status means the child is already reaped and its pid no longer ours to signal.
    if (m_pid > 0 && !m_status) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void ChildProcess::readable() {
    char buffer[65536];
    const ssize_t n = read(m_out, buffer, sizeof buffer);
    if (n > 0) {
        output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(m_out);
        m_out = -1;
    }
}

// Writes what the pipe takes now and removes just that from pending, so the caller repeats it
// between reads of the output until pending is empty.
void ChildProcess::feed(std::string& pending) {
    if (m_in < 0 || pending.empty()) {
        return;
    }
    const ssize_t n = write(m_in, pending.data(), pending.size());
    if (n > 0) {
        pending.erase(0, static_cast<size_t>(n));
    }
}

// Keeps the status once the child is reaped, so it can be asked repeatedly; nullopt while the
// child runs.
std::optional<int> ChildProcess::exitStatus() {
    if (!m_status && m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
    }
    return m_status;
}

// iac(253, 99) gives the bytes FF FD 63.
std::string iac(uint8_t command, uint8_t option) {
    return std::string{static_cast<char>(0xFF), static_cast<char>(command),
                       static_cast<char>(option)};
}

std::string dialString(uint16_t port, const std::string& prefix) {
    return "ATDT" + prefix + "127.0.0.1:" + std::to_string(port) + "\r";
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

long residentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of the label; strtol passes over the padding and stops at
            // the unit. A process that has ended has no such line and gives -1.
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace modem_test
