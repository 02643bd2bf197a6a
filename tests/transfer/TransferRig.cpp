/*
 * Runs the terminal's transfer code against another program in a child process, joined by a
 * simulated serial cable. What the terminal sends arrives at the cable's peer end, and a thread
 * passes it through an optional filter to the child's standard input; the child's output returns
 * through a second filter. HostPlatform supplies the keys and real sleeps, and a temporary folder
 * serves as drive C with the child's directory inside it. The port is set up before startPeer is
 * called, and on the way out the thread has to stop before the child and the port go.
 */
#include "tests/transfer/TransferRig.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "pc/ScreenCapture.h"
#include "pc/serial/Cable.h"
#include "ui/KeyCodes.h"

namespace transfer::test {

using namespace std::chrono_literals;

std::optional<pc::KeyEntry> HostPlatform::pollKey() {
    // exchange makes pressEscape good for one key, while escapeWhen is asked on each poll and
    // pushes another Escape as long as it holds. The key is pushed before take(), so this same
    // poll can return it.
    if (pressEscape.exchange(false) || (escapeWhen && escapeWhen())) {
        (void)m_keyboard.push({ui::keys::Escape, 0x01});
    }
    // Keeps a loop that polls for keys from taking up a whole processor.
    std::this_thread::sleep_for(100us);
    return m_keyboard.take();
}

pc::KeyEntry HostPlatform::readKey() {
    for (;;) {
        if (auto key = pollKey())
            return *key;
    }
}

void HostPlatform::sleepFor(pc::Clock::Duration duration) {
    std::this_thread::sleep_for(duration);
}

PipedChild::PipedChild(const std::filesystem::path& directory,
                       const std::vector<std::string>& argv) {
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        return;
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // The child's messages are dropped, so they cannot mix with the protocol bytes on its
        // standard output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(toChild[1]);
        ::close(fromChild[0]);
        // The exit status tells the two failures apart: 126 for the directory, 127 for a program
        // that could not be started.
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Both ends the parent keeps are made non-blocking. Otherwise the carrying thread could hang
    // on a full pipe while the child, in turn, waits for its output to be read.
    m_in = toChild[1];
    m_out = fromChild[0];
    ::fcntl(m_in, F_SETFL, O_NONBLOCK);
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
}

PipedChild::~PipedChild() {
    closeInput();
    if (m_out >= 0)
        ::close(m_out);
    // A status already collected means the process is gone and its number may belong to another,
    // so only an uncollected child is killed and then waited for.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

void PipedChild::closeInput() {
    if (m_in >= 0)
        ::close(m_in);
    // Marks the end as closed, so a second call does nothing and carry() stops writing.
    m_in = -1;
}

std::optional<int> PipedChild::wait(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!m_status && m_pid > 0) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // A child ended by a signal has no exit code and is given as -1. The status is kept,
            // so later calls return it at once; no value means the child was still running at the
            // timeout.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until)
            break;
        std::this_thread::sleep_for(1ms);
    }
    return m_status;
}

TransferRig::TransferRig(bool paced, uint8_t rateOption)
    : driveC([] {
          char pattern[] = "/tmp/kavro-xfer-XXXXXX";
          return std::filesystem::path(::mkdtemp(pattern));
      }()),
      peerDir(driveC / "peer"),
      dos(std::make_unique<pc::Dos>(
          [this] {
              pc::Dos::Options options;
              options.drives = {{'C', driveC}};
              options.workingDirectory = driveC;
              return options;
          }(),
          cpu, platform.clock())),
      xmodem(TransferParts{platform, *dos, rx, tx, lines, panel, clock, signals,
                           [] { std::this_thread::yield(); }}) {
    std::filesystem::create_directories(peerDir);
    platform.ports().attach(0x20, 2, cpu.pic());
    int dteFd = -1;
    peer = pc::serial::CablePeer::createPair(dteFd);
    pc::serial::Uart::Options options;
    options.paced = paced;
    com1 = std::make_unique<pc::serial::ComPort>(options, cpu.pic(),
                                                 std::make_unique<pc::serial::CableLine>(dteFd));
    com1->attachTo(platform.ports());
    record.setOption(config::Field::BaudRate, rateOption);
    active.copyFrom(record);
    port.installPort(config::portSetup(record, active));
    port.programLine(config::portSetup(record, active));
    (void)carrier(true);
}

TransferRig::~TransferRig() {
    // The thread uses m_child and the peer, so it is stopped and joined before the child is
    // released.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_child.reset();
    port.removePort();
    // With an error code the removal does not throw, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(driveC, ignored);
}

bool TransferRig::carrier(bool on) {
    using namespace pc::cable;
    // CTS and DSR stay up either way; only DCD follows the argument. The loop below gives the port
    // up to 5 seconds to see the change.
    peer->setLines(static_cast<uint8_t>(DceLine::Cts | DceLine::Dsr | (on ? DceLine::Dcd : 0)));
    const auto until = std::chrono::steady_clock::now() + 5s;
    while ((port.carrier() != on || !port.clearToSend()) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
    }
    return port.carrier() == on;
}

void TransferRig::startPeer(const std::vector<std::string>& argv, Filter toChild,
                            Filter fromChild) {
    // The child has to exist before the thread starts, as carry() uses it from its first round.
    m_child = std::make_unique<PipedChild>(peerDir, argv);
    m_thread = std::thread([this, toChild, fromChild] { carry(toChild, fromChild); });
}

void TransferRig::carry(Filter toChild, Filter fromChild) {
    // received() gives the bytes from the start each time, so taken marks how many are done. It is
    // also the position a filter is told.
    size_t taken = 0;
    size_t fromPosition = 0;
    std::vector<uint8_t> pending;
    std::vector<uint8_t> buffer(65536);
    while (!m_stop) {
        // Short waits both ways, so the peer answers about as fast as a
        // program on the far end of a line would.
        const auto received = peer->waitForReceived(taken + 1, std::chrono::milliseconds(0))
                                  ? peer->received()
                                  : std::vector<uint8_t>{};
        for (; taken < received.size(); ++taken) {
            if (toChild) {
                // A filter returns a list, so it can drop a byte, change it or put in several.
                const auto out = toChild(received[taken], taken);
                pending.insert(pending.end(), out.begin(), out.end());
            } else {
                pending.push_back(received[taken]);
            }
        }
        if (!pending.empty() && m_child->in() >= 0) {
            const ssize_t n = ::write(m_child->in(), pending.data(), pending.size());
            // The pipe may take only part; the rest stays in pending for the next round, and a
            // failed write leaves it all there.
            if (n > 0)
                pending.erase(pending.begin(), pending.begin() + n);
        }
        pollfd fd{m_child->out(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) {
            std::this_thread::sleep_for(50us);
            continue;
        }
        const ssize_t n = ::read(m_child->out(), buffer.data(), buffer.size());
        // The end of the child's output does not end the loop, as the terminal may still be
        // sending; only m_stop does.
        if (n <= 0) {
            std::this_thread::sleep_for(50us);
            continue;
        }
        std::vector<uint8_t> out;
        // fromPosition runs on across reads, so a filter can pick out one byte of the whole stream
        // however the reads divide it.
        for (ssize_t i = 0; i < n; ++i, ++fromPosition) {
            if (fromChild) {
                const auto part = fromChild(buffer[static_cast<size_t>(i)], fromPosition);
                out.insert(out.end(), part.begin(), part.end());
            } else {
                out.push_back(buffer[static_cast<size_t>(i)]);
            }
        }
        peer->send(out);
    }
}

std::optional<int> TransferRig::peerExit(std::chrono::milliseconds timeout) {
    if (!m_child)
        return std::nullopt;
    return m_child->wait(timeout);
}

std::string TransferRig::rowText(int y, int col, int length) {
    pc::IndexedFrame frame;
    platform.vga().render(frame, false);
    return pc::readText(frame, y, col, length);
}

std::string TransferRig::errorRow() {
    std::string text = rowText(310, 59, 18);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string TransferRig::read(const std::string& name) const {
    std::ifstream in(driveC / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TransferRig::write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(driveC / name, std::ios::binary);
    out << bytes;
}

std::string TransferRig::peerReceived() const {
    const auto bytes = peer->received();
    return {bytes.begin(), bytes.end()};
}

std::string patterned(size_t size, uint32_t seed) {
    std::string s(size, '\0');
    // Unsigned arithmetic wraps, so the same size and seed give the same bytes each time. Seed 0
    // starts from x = 1; the first step makes 41C67EA6h and the first byte C6h.
    uint32_t x = seed * 2654435761U + 1;
    for (auto& c : s) {
        x = x * 1103515245U + 12345U;
        // Taken from bit 16 up, because the low bits of such a generator repeat after a few steps.
        c = static_cast<char>(x >> 16);
    }
    // Never ends in the pad byte, so padding is told from data.
    if (!s.empty() && s.back() == 0x1A)
        s.back() = 'z';
    return s;
}

}  // namespace transfer::test
