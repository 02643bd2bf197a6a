#include "pc/exec/ChildRun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include "pc/Host.h"
#include "pc/Machine.h"
#include "pc/exec/ExitWake.h"
#include "pc/exec/HostProcess.h"
#include "pc/exec/TextConsole.h"
#include "pc/exec/VirtualPcChild.h"
#include "pc/serial/LineLoan.h"

namespace pc::exec {

namespace {

using namespace std::chrono_literals;

// How long a pass sleeps when the child was quiet; keys and host events end
// the sleep at once.
constexpr auto QuietWait = 10ms;
// The most console output taken in one pass, so a flood still leaves the
// window serviced between passes.
constexpr size_t OutputPerPass = 256 * 1024;
// After the child ended, how long its last bytes may take to reach the
// line (a program it left running may keep the socket open).
constexpr auto LineDrainLimit = 2s;
// A child offered the channel that neither answered nor wrote to its
// console by then is an ordinary console program.
constexpr auto ChannelAnswerWait = 500ms;

// What the screen shows while the child runs.
enum class Shown : uint8_t {
    Undecided,  // offered the channel, no answer yet: the screen as it was
    Console,    // the text console
    VirtualPc,  // a program of the virtual PC: the screen as it was
};

// What the parent holds of a started child.
struct Child {
    Child() = default;
    Child(Child&& other) noexcept
        : pid(std::exchange(other.pid, -1)),
          reaped(other.reaped),
          console(std::move(other.console)),
          loan(std::move(other.loan)),
          pcChild(std::move(other.pcChild)) {}
    Child& operator=(Child&&) = delete;
    // Only when the program ends (a script's end) while the child still
    // runs: the child's session goes with it.
    ~Child() {
        if (pid > 0 && !reaped) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    bool reaped = false;
    Fd console;  // pty master, or the read end of the stderr pipe
    std::unique_ptr<serial::LineLoan> loan;
    std::unique_ptr<VirtualPcChild> pcChild;
};

Fd openNull(int flags) {
    return Fd(::open("/dev/null", flags | O_CLOEXEC));
}

std::optional<Child> startConsoleChild(Machine& machine, const ExecRequest& request,
                                       DosError& error) {
    std::optional<Pty> pty = openPty();
    if (!pty) {
        error = DosError::InsufficientMemory;
        return std::nullopt;
    }
    SpawnRequest spawn;
    spawn.argv = request.command.argv;
    std::vector<std::string> variables = request.environment;
    variables.push_back("TERM=xterm-256color");
    std::unique_ptr<VirtualPcChild> pcChild;
    if (request.offerChannel) {
        pcChild = VirtualPcChild::create(machine, request.line);
    }
    if (pcChild) {
        spawn.channel = pcChild->childEnd();
        variables.push_back(std::string(channel::ChannelVariable) + "=" +
                            std::to_string(channel::ChildDescriptor));
    }
    spawn.environment = hostEnvironmentWith(variables);
    spawn.directory = request.directory;
    spawn.terminalPath = pty->terminalPath;
    const Spawned spawned = spawnProcess(spawn);
    if (spawned.pid < 0) {
        error = spawned.error;
        return std::nullopt;
    }
    Child child;
    child.pid = spawned.pid;
    child.console = std::move(pty->master);
    if (pcChild) {
        pcChild->started();
        child.pcChild = std::move(pcChild);
    }
    return child;
}

std::optional<Child> startCommandChild(const ExecRequest& request, DosError& error) {
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        error = DosError::TooManyOpenFiles;
        return std::nullopt;
    }
    Child child;
    child.console = Fd(errorPipe[0]);
    const Fd errorEnd(errorPipe[1]);
    ::fcntl(child.console.get(), F_SETFL, ::fcntl(child.console.get(), F_GETFL) | O_NONBLOCK);

    // With a line, standard input and output are one end of a socket pair
    // whose other end the loan relays; without, input is empty and output
    // goes to the console too.
    Fd input, output;
    if (request.line != nullptr) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            error = DosError::TooManyOpenFiles;
            return std::nullopt;
        }
        input = Fd(pair[1]);
        child.loan = serial::LineLoan::create(*request.line, pair[0]);
        if (!child.loan) {
            error = DosError::TooManyOpenFiles;
            return std::nullopt;
        }
    } else {
        input = openNull(O_RDONLY);
    }
    SpawnRequest spawn;
    spawn.argv = request.command.argv;
    spawn.environment = hostEnvironmentWith(request.environment);
    spawn.directory = request.directory;
    spawn.input = input.get();
    spawn.output = request.line != nullptr ? input.get() : errorEnd.get();
    spawn.error = errorEnd.get();
    const Spawned spawned = spawnProcess(spawn);
    if (spawned.pid < 0) {
        error = spawned.error;
        return std::nullopt;  // the loan ends here: the line is back
    }
    child.pid = spawned.pid;
    return child;
}

// Moves what the child wrote to the console; the bytes taken, and whether
// the console side is still open.
size_t takeConsoleOutput(int fd, TextConsole& console, bool& open) {
    uint8_t buffer[16 * 1024];
    size_t total = 0;
    while (open && total < OutputPerPass) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            console.write(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
            total += static_cast<size_t>(n);
            continue;
        }
        // EIO: the pty's last terminal side has closed.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            open = false;
        }
        break;
    }
    return total;
}

bool hasOutput(int fd) {
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0;
}

// Reads and drops what the child wrote; the bytes read.
size_t dropOutput(int fd, bool& open) {
    uint8_t buffer[16 * 1024];
    size_t total = 0;
    while (open && total < OutputPerPass) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            total += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            open = false;
        }
        break;
    }
    return total;
}

void sendPending(int fd, std::string& pending) {
    while (!pending.empty()) {
        const ssize_t n = ::write(fd, pending.data(), pending.size());
        if (n <= 0) {
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                pending.clear();  // nobody reads the terminal any more
            }
            return;
        }
        pending.erase(0, static_cast<size_t>(n));
    }
}

}  // namespace

ChildResult runChild(Machine& machine, const ExecRequest& request) {
    const bool interactive = request.command.kind == ChildKind::Console;
    DosError error = DosError::None;
    std::optional<Child> child = interactive ? startConsoleChild(machine, request, error)
                                             : startCommandChild(request, error);
    if (!child) {
        return {error, 0};
    }
    // Its end is reaped at once, not at the loop's next quiet pass.
    const auto exitWake = ExitWake::start(child->pid, [&machine] { machine.wake(); });
    const auto startedAt = std::chrono::steady_clock::now();
    Shown shown = child->pcChild ? Shown::Undecided : Shown::Console;
    std::optional<TextConsole> console;
    auto showConsole = [&] {
        shown = Shown::Console;
        if (machine.vga().mode() != VideoMode::Text80x25) {
            machine.setVideoMode(VideoMode::Text80x25);
        }
        console.emplace(machine.vga());
    };
    if (shown == Shown::Console) {
        showConsole();
    }
    std::string toChild;
    bool consoleOpen = true;
    std::optional<int> status;
    std::optional<std::chrono::steady_clock::time_point> endedAt;
    for (;;) {
        machine.service();
        // Reaped before its output is taken, so what it wrote just before it
        // ended is read in this same pass, not lost to the end of the loop.
        if (!status) {
            int waitStatus = 0;
            const pid_t waited = ::waitpid(child->pid, &waitStatus, WNOHANG);
            if (waited == child->pid || (waited < 0 && errno == ECHILD)) {
                child->reaped = true;
                status = waitStatus;
                endedAt = std::chrono::steady_clock::now();
            }
        }
        bool busy = false;
        if (child->pcChild) {
            busy = child->pcChild->serve();
            if (shown == Shown::Undecided && child->pcChild->attached()) {
                shown = Shown::VirtualPc;
            }
        }
        if (shown == Shown::Undecided &&
            std::chrono::steady_clock::now() - startedAt > ChannelAnswerWait) {
            showConsole();
        }
        size_t taken = 0;
        if (shown == Shown::VirtualPc) {
            // Its console is nobody's screen: read and dropped.
            taken = dropOutput(child->console.get(), consoleOpen);
            while (const auto key = machine.keyboard().take()) {
                child->pcChild->sendKey(*key);
            }
        } else if (shown == Shown::Undecided) {
            if (hasOutput(child->console.get())) {
                showConsole();
            }
        }
        if (shown == Shown::Console) {
            taken = takeConsoleOutput(child->console.get(), *console, consoleOpen);
            while (const auto key = machine.keyboard().take()) {
                if (interactive) {
                    console->pressKey(*key);
                }
            }
            // In command mode the console only shows: keys and the answers
            // to terminal queries go nowhere.
            std::string out = console->takeOutput();
            if (interactive) {
                toChild += out;
                sendPending(child->console.get(), toChild);
            }
            console->draw();
        }
        if (status && taken == 0) {
            if (child->pcChild) {
                (void)child->pcChild->serve();  // sees the channel closed
            }
            const bool drained = (!child->loan || child->loan->drainedToLine()) &&
                                 (!child->pcChild || child->pcChild->lineDrained());
            if (drained || std::chrono::steady_clock::now() - *endedAt > LineDrainLimit) {
                break;
            }
        }
        if (taken == 0 && !busy) {
            machine.host().waitForEvents(QuietWait);
        }
    }
    child->loan.reset();  // the line is the parent's again
    child->pcChild.reset();
    if (console) {
        console->draw();
    }
    return {DosError::None, returnCodeFor(*status)};
}

}  // namespace pc::exec
