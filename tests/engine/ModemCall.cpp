/*
 * Sets up both ends of a modem call for the engine tests. The far end is a thread that accepts the
 * call, speaks telnet and passes the line's bytes either to a child program or into a text buffer.
 * The near end is a machine whose COM1 is driven through its UART registers to dial and to collect
 * text. Test and far end share strings and the program's status under one mutex, while stop and
 * hang-up are flags the thread looks at between passes. The remaining helpers find, kill or
 * compare what a transfer leaves behind.
 */
#include "tests/engine/ModemCall.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"

namespace engine::test {

using namespace std::chrono_literals;

namespace {
constexpr uint8_t DataReady = 0x01;
// IRQ 4 on a PC whose first interrupt controller starts at vector 8: 8 + 4 = 0x0C.
constexpr uint8_t Com1Vector = 0x0C;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t TransmitterEmpty = 0x20;
}  // namespace

FarEnd::FarEnd(modem_test::TcpListener& server, std::string directory)
    : m_directory(std::move(directory)), m_thread([this, &server] { run(server); }) {}

// The join can take as long as the accept in run(), up to 10 s, if nobody has dialled: that wait
// does not look at m_stop.
FarEnd::~FarEnd() {
    m_stop = true;
    m_thread.join();
}

void FarEnd::send(const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    m_toSend += bytes;
}

// The old status is dropped under the same lock that places the request, so waitForProgram cannot
// answer with the result of an earlier, finished program.
void FarEnd::startProgram(std::vector<std::string> argv) {
    std::lock_guard lock(m_mutex);
    m_program = std::move(argv);
    m_programStatus.reset();
    m_programRequested = true;
}

// The status stays stored, so a second call returns at once. It is -1 when the call ended under a
// running program, and nullopt means the time ran out.
std::optional<int> FarEnd::waitForProgram(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_programStatus) {
                return m_programStatus;
            }
        }
        if (std::chrono::steady_clock::now() > end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// Only leaves a flag for run() and returns before the line is down; a caller that needs the
// carrier gone has to wait for it.
void FarEnd::hangUp() {
    m_hangUp = true;
}

std::string FarEnd::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

// Searches everything received since the call began, so text that came before this call counts
// too. Bytes that went to a program are not among it.
bool FarEnd::waitForReceived(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (received().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

void FarEnd::run(modem_test::TcpListener& server) {
    const int fd = server.accept(10000);
    if (fd < 0) {
        return;
    }
    auto bbs = std::make_unique<modem_test::TelnetPeer>(fd);
    // The greeting waits for the terminal type, so that WELCOME follows the telnet negotiation;
    // after 10 s it is sent regardless.
    modem_test::pumpUntil(
        {bbs.get()}, [&] { return bbs->terminalType == "ANSI" || m_stop; }, 10000);
    bbs->send("WELCOME\r\n");
    std::unique_ptr<modem_test::ChildProcess> program;
    std::string toProgram;
    while (!m_stop && bbs) {
        // The list of peers is fixed for one pump. Whenever a program starts or ends, the
        // condition returns true and the outer loop builds a new list.
        modem_test::pumpUntil(
            {bbs.get(), program.get()},
            [&] {
                std::string out;
                bool started = false;
                {
                    std::lock_guard lock(m_mutex);
                    out.swap(m_toSend);
                    if (m_programRequested && !program) {
                        m_programRequested = false;
                        program =
                            std::make_unique<modem_test::ChildProcess>(m_directory, m_program);
                        started = true;
                    }
                    // Without a program the line's bytes are text for received(). Those present in
                    // the pass that starts one stay in bbs->data and become its input in the next
                    // pass.
                    if (!program) {
                        m_received += bbs->data;
                        bbs->data.clear();
                    }
                }
                if (!out.empty()) {
                    bbs->send(out);
                }
                if (started) {
                    return true;  // poll the program's output from now on
                }
                if (program) {
                    toProgram += bbs->data;
                    bbs->data.clear();
                    program->feed(toProgram);
                    if (!program->output.empty()) {
                        bbs->send(program->output);
                        program->output.clear();
                    }
                    // Ended, and all it wrote forwarded.
                    if (program->exitStatus().has_value() && program->pollFd() < 0) {
                        // Published only after the last output went to bbs->send, so whoever sees
                        // the status can queue text that follows the program's own.
                        std::lock_guard lock(m_mutex);
                        m_programStatus = *program->exitStatus();
                        // The pump's list still holds the raw pointer to this program, so the pump
                        // has to end right after the reset.
                        program.reset();
                        toProgram.clear();
                        return true;
                    }
                }
                return m_stop || m_hangUp || bbs->closedByPeer;
            },
            1000);
        if (m_hangUp || bbs->closedByPeer) {
            // Also ends the outer loop, which runs only while there is a peer.
            bbs.reset();
        }
    }
    if (program) {
        std::lock_guard lock(m_mutex);
        program.reset();  // a program still running is killed with the call
        // Lets waitForProgram return instead of waiting out its timeout for a program that is
        // gone.
        m_programStatus = -1;
    }
}

ModemCall::ModemCall(bool paced) {
    pc::PlatformConfig config;
    (void)config.parse("[com1]\nattach = modem\nsocket = " + modem.socketPath +
                           "\npaced = " + (paced ? "yes" : "no") + "\n",
                       drive.file("kavro-pc.ini"));
    config.drives = {{'C', drive.path()}};
    config.workingDirectory = drive.path();
    config.programDirectory = drive.path();
    machine = pc::Machine::create(config, pc::HeadlessHost::create());
}

// The far end goes first: its thread uses the server member, which must still exist until the
// join.
ModemCall::~ModemCall() {
    farEnd.reset();
    machine.reset();
}

bool ModemCall::dial() {
    if (!machine) {
        return false;
    }
    pc::PortBus& ports = machine->ports();
    // Bit 7 of the line control register turns the next two ports into the divisor. Writing 0x03
    // there afterwards makes them data and interrupt enable again, so the order matters.
    ports.out8(Com1Base + 3, 0x80);  // divisor 1: 115200 bit/s
    ports.out8(Com1Base + 0, 0x01);
    ports.out8(Com1Base + 1, 0x00);
    ports.out8(Com1Base + 3, 0x03);  // 8N1
    ports.out8(Com1Base + 2, 0xC1);  // FIFO on, trigger at 14
    ports.out8(Com1Base + 4, 0x0B);  // DTR, RTS, OUT2
    // Started before the number is sent, because the thread's 10 s for accepting begin here.
    farEnd = std::make_unique<FarEnd>(server, farDirectory.path());
    sendText("ATDT127.0.0.1:" + std::to_string(server.port()) + "\r");
    const bool up =
        receiveByInterruptUntil("CONNECT", 10s) && receiveByInterruptUntil("WELCOME\r\n", 10s);
    if (up) {
        // Cleared only on success, so later searches do not match the greeting; after a failure
        // the text remains for the test's message.
        received.clear();
    }
    return up;
}

// Polled, a paced UART loses what overflows its FIFO while this thread is
// late (a loaded machine), and the text would be missed; with its receive
// interrupt handled the UART holds the line's bytes back instead. So the
// call's texts are taken by a handler, and the port is left as it was.
bool ModemCall::receiveByInterruptUntil(const std::string& text, std::chrono::seconds limit) {
    pc::PortBus& ports = machine->ports();
    pc::Cpu& cpu = machine->cpu();
    // Guards `got`, which the interrupt handler fills and the loop below empties.
    std::mutex mutex;
    std::string got;
    const pc::InterruptHandler saved = cpu.getVector(Com1Vector);
    const uint8_t mask = ports.in8(PicMask);
    cpu.setVector(Com1Vector, [&](pc::Registers&) {
        // Reads until the FIFO is empty, since one interrupt can stand for several bytes.
        while (ports.in8(Com1Base + 5) & DataReady) {
            const auto byte = static_cast<char>(ports.in8(Com1Base));
            std::lock_guard lock(mutex);
            got.push_back(byte);
        }
        // End of interrupt: without it the controller would hold back further interrupts of this
        // level.
        ports.out8(0x20, 0x20);
    });
    ports.out8(Com1Base + 1, 0x01);  // received data available
    // A cleared bit lets the line through: for IRQ 4 a mask of 0xB8 becomes 0xA8.
    ports.out8(PicMask, static_cast<uint8_t>(mask & ~(1u << Com1Irq)));
    const auto end = std::chrono::steady_clock::now() + limit;
    bool found = false;
    while (!found && std::chrono::steady_clock::now() < end) {
        machine->sleepFor(5ms);
        std::lock_guard lock(mutex);
        received += got;
        got.clear();
        found = received.find(text) != std::string::npos;
    }
    // The UART's interrupt goes off before mask and vector are restored, so the saved handler is
    // not called for this text.
    ports.out8(Com1Base + 1, 0x00);
    ports.out8(PicMask, mask);
    cpu.setVector(Com1Vector, saved);
    // What came after the interrupt was switched off, polled.
    while (ports.in8(Com1Base + 5) & DataReady) {
        received.push_back(static_cast<char>(ports.in8(Com1Base)));
    }
    std::lock_guard lock(mutex);
    received += got;
    return found || received.find(text) != std::string::npos;
}

void ModemCall::sendText(const std::string& text) {
    for (const char c : text) {
        // With the FIFO on, this bit means the FIFO has run empty, so a byte never meets a full
        // one.
        while ((machine->ports().in8(Com1Base + 5) & TransmitterEmpty) == 0) {
            machine->sleepFor(1ms);
        }
        machine->ports().out8(Com1Base, static_cast<uint8_t>(c));
    }
}

bool ModemCall::receiveUntil(const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // Only the newest bytes are searched: after a transfer broken off, a
    // megabyte may come before the text.
    bool found = received.find(text) != std::string::npos;
    while (!found) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        if (machine->ports().in8(Com1Base + 5) & DataReady) {
            received.push_back(static_cast<char>(machine->ports().in8(Com1Base)));
            // The text can only become complete with the newest byte, so comparing the tail is
            // enough: "xAFTE" plus "R" is compared from position 1. The size test keeps the
            // subtraction from wrapping.
            found = received.size() >= text.size() &&
                    received.compare(received.size() - text.size(), text.size(), text) == 0;
        } else {
            machine->sleepFor(1ms);
        }
    }
    return true;
}

// Throws the bytes away without adding them to `received`. Each byte restarts the quiet time: with
// 500 ms, a last byte at 1200 ms gives true at about 1700 ms. A line still busy at the limit gives
// false.
bool ModemCall::drainUntilQuiet(std::chrono::milliseconds quiet, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto lastByte = std::chrono::steady_clock::now();
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastByte >= quiet) {
            return true;
        }
        if (now > end) {
            return false;
        }
        if (machine->ports().in8(Com1Base + 5) & DataReady) {
            (void)machine->ports().in8(Com1Base);
            lastByte = std::chrono::steady_clock::now();
        } else {
            machine->sleepFor(1ms);
        }
    }
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

// Compares names without regard to case; a missing directory or file gives an empty path.
std::filesystem::path findFile(const std::filesystem::path& directory, const std::string& name) {
    const auto upper = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), ::toupper);
        return text;
    };
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        if (upper(entry.path().filename().string()) == upper(name)) {
            return entry.path();
        }
    }
    return {};
}

// Finds a direct child of this process by its executable, or gives 0. From a stat line such as "41
// (KAVRO.OVL) S 40" the fourth field, 40, is the parent.
pid_t childRunning(const std::filesystem::path& path) {
    std::error_code error;
    // The exe links hold resolved paths, so the wanted path is resolved before comparing.
    const auto program = std::filesystem::canonical(path, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string pid, command, state;
        pid_t parent = 0;
        stat >> pid >> command >> state >> parent;
        if (parent == ::getpid() &&
            std::filesystem::read_symlink(entry.path() / "exe", error) == program) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

EngineKiller::EngineKiller(std::filesystem::path engine, std::filesystem::path growing,
                           uintmax_t bytes, std::vector<std::filesystem::path> alsoKill,
                           std::chrono::seconds limit)
    : m_thread([this, engine = std::move(engine), growing = std::move(growing), bytes,
                alsoKill = std::move(alsoKill), limit] {
          const auto end = std::chrono::steady_clock::now() + limit;
          while (!m_stop && std::chrono::steady_clock::now() < end) {
              std::error_code missing;
              const uintmax_t size = std::filesystem::file_size(growing, missing);
              // On an error file_size returns the largest uintmax_t, which would pass the size
              // test; a file not yet created must not count as grown.
              if (!missing && size > bytes) {
                  if (const pid_t child = childRunning(engine); child > 0) {
                      m_killed = ::kill(child, SIGKILL) == 0;
                      for (const auto& other : alsoKill) {
                          if (const pid_t otherChild = childRunning(other); otherChild > 0) {
                              ::kill(otherChild, SIGKILL);
                          }
                      }
                      return;
                  }
              }
              std::this_thread::sleep_for(5ms);
          }
      }) {}

EngineKiller::~EngineKiller() {
    (void)finish();
}

// Ends the watch at once, so call it when the engine's run is over. The result is read after the
// join and is true only if the kill succeeded; calling again is harmless.
bool EngineKiller::finish() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    return m_killed;
}

std::unique_ptr<pc::Machine> machineWithoutLine(const modem_test::TempDir& drive,
                                                bool virtualClock) {
    pc::PlatformConfig config;
    (void)config.parse("[com1]\nattach = none\n", drive.file("kavro-pc.ini"));
    config.drives = {{'C', drive.path()}};
    config.workingDirectory = drive.path();
    config.programDirectory = drive.path();
    if (virtualClock) {
        config.clockMode = pc::Clock::Mode::Virtual;
    }
    return pc::Machine::create(config, pc::HeadlessHost::create());
}

bool haveLrzsz() {
    return std::system("command -v sz >/dev/null && command -v rz >/dev/null") == 0;
}

// The same size gives the same bytes. All 256 values come first if they fit, so control characters
// cross the line too; then a computed pattern follows: i = 1 gives 7919 >> 3 = 989, stored as
// 0xDD.
std::string testFile(size_t size) {
    std::string out;
    for (int i = 0; i < 256 && out.size() < size; ++i) {
        out.push_back(static_cast<char>(i));
    }
    for (size_t i = 0; out.size() < size; ++i) {
        out.push_back(static_cast<char>((i * 7919) >> 3));
    }
    return out;
}

}  // namespace engine::test
