// How fast a remote's text reaches the terminal screen through the whole
// receive path (UART, interrupt handler, RxQueue, main loop, terminal
// drawing), paced at 115200 bit/s and unpaced, from a cable peer and from a
// TCP call through the real modem; and how much CPU the main loop takes
// sitting idle at the terminal. Runs on a headless machine with the host
// clock, as the program does.
//
// The reference beside the unpaced call: the same text from the same kind
// of TCP server through socat into libvterm's screen model, as a plain
// terminal takes it (BM_ReferenceSocatIntoLibvterm).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopbackListener.h"
#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "core/MainLoop.h"
#include "core/TerminalBridge.h"
#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"
#include "pc/serial/CablePeer.h"
#include "serial/SerialPort.h"
#include "terminal/Terminal.h"
#include "ui/Display.h"
#include "ui/HandsetIndicator.h"
#include "ui/ToolkitPlatform.h"

namespace {

using namespace std::chrono_literals;
using kavro::bench::LoopbackListener;


// A child process started with posix_spawnp, ended (SIGTERM) and reaped.
class Child {
public:
    Child(std::vector<std::string> argv, int stdoutFd = -1) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        }
        if (::posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

enum class Line : uint8_t { CablePeer, Modem };

// Counts the bytes that reach the terminal on their way to it.
struct Rig {
    explicit Rig(bool paced, Line line = Line::CablePeer) {
        char pattern[] = "/tmp/kavro-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        std::string attach;
        if (line == Line::CablePeer) {
            // The machine's own COM1, its cable going to a peer that plays
            // the fast remote.
            std::string error;
            peer = pc::serial::CablePeer::listen(dir / "peer.sock", error);
            attach = "cable:" + (dir / "peer.sock").string();
        } else {
            // The real modem process, found on its socket, as the program
            // finds one started before it.
            const auto socket = dir / "modem.sock";
            attach = "modem\nsocket = " + socket.string();
        }
        const std::string ini =
            "[com1]\nattach = " + attach + "\npaced = " + (paced ? "yes" : "no") + "\n";
        if (line == Line::Modem) {
            if (std::FILE* f = std::fopen((dir / "kavro-pc.ini").c_str(), "w")) {
                std::fputs(ini.c_str(), f);
                std::fclose(f);
            }
            modem = std::make_unique<Child>(std::vector<std::string>{
                std::string(KAVRO_BIN_DIR) + "/kavro-modem", "--port", "COM1", "--socket",
                (dir / "modem.sock").string(), "--config", (dir / "kavro-pc.ini").string()});
            for (int i = 0; i < 200 && !std::filesystem::exists(dir / "modem.sock"); ++i) {
                std::this_thread::sleep_for(25ms);
            }
        }
        pc::PlatformConfig config;
        (void)config.parse(ini, dir / "kavro-pc.ini");
        config.programDirectory = dir;
        config.drives = {{'C', dir}};
        config.display = pc::DisplayMode::Headless;
        machine = pc::Machine::create(config, pc::HeadlessHost::create());
        machine->setVideoMode(pc::VideoMode::Graphics640x480);
        platform = std::make_unique<ui::MachinePlatform>(*machine);
        display = std::make_unique<ui::Display>(machine->vga());
        lines = std::make_unique<serial::FlowControl>(machine->ports());
        rx = std::make_unique<serial::RxQueue>(*lines, machine->cpu());
        tx = std::make_unique<serial::TxQueue>(*lines);
        port = std::make_unique<serial::SerialPort>(machine->cpu(), machine->ports(), *lines, *rx, *tx);
        terminal = std::make_unique<terminal::Terminal>(*display, machine->clock(), handset);
        bridge =
            std::make_unique<core::TerminalBridge>(*terminal, *platform, terminalLive, *tx, *port);
        record.setOption(config::Field::BaudRate, 9);  // 115200
        active.copyFrom(record);
        loop = std::make_unique<core::MainLoop>(
            core::MainLoopParts{*platform, *rx, *tx, *lines, *port, active, *terminal, terminalLive,
                                commands, pointer, [this] { machine->service(); }});
        bridge->attach(*loop);
        terminal->setHooks(*bridge);
        port->installPort(config::portSetup(record, active));
        port->programLine(config::portSetup(record, active));
        if (peer) {
            peer->setLines(pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr |
                           pc::cable::DceLine::Dcd);
        }
        terminalLive.set(true);
        // The carrier watch shows the call. Bounded by time, not by passes:
        // an idle pass may sleep until the blink's next change.
        const auto settled = std::chrono::steady_clock::now() + 300ms;
        while (std::chrono::steady_clock::now() < settled) {
            loop->runPass();
        }
    }
    ~Rig() {
        port->removePort();
        loop.reset();
        machine.reset();
        modem.reset();
        std::filesystem::remove_all(dir);
    }

    // Dials the source through the modem (raw TCP, no telnet) and waits
    // for the carrier.
    bool dial(LoopbackListener& source) {
        const std::string command = "ATDT raw:127.0.0.1:" + std::to_string(source.port()) + "\r";
        for (const char c : command) {
            tx->put(static_cast<uint8_t>(c));
        }
        bool accepted = false;
        std::thread answer([&] { accepted = source.accept(); });
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (!loop->online() && std::chrono::steady_clock::now() < giveUp) {
            loop->runPass();
        }
        answer.join();
        return accepted && loop->online();
    }

    std::filesystem::path dir;
    std::unique_ptr<Child> modem;
    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::serial::CablePeer> peer;
    std::unique_ptr<ui::MachinePlatform> platform;
    std::unique_ptr<ui::Display> display;
    ui::HandsetIndicator handset;
    std::unique_ptr<serial::FlowControl> lines;
    std::unique_ptr<serial::RxQueue> rx;
    std::unique_ptr<serial::TxQueue> tx;
    std::unique_ptr<serial::SerialPort> port;
    std::unique_ptr<terminal::Terminal> terminal;
    std::unique_ptr<core::TerminalBridge> bridge;
    ui::TerminalLive terminalLive;
    config::ConfigRecord record;
    config::ActiveSettings active;
    core::CommandHandlers commands;
    core::PointerHooks pointer;
    std::unique_ptr<core::MainLoop> loop;
};

// 80-column lines of text with colour changes, as a BBS screen sends them.
std::string screenful(size_t bytes) {
    std::string text;
    int line = 0;
    while (text.size() < bytes) {
        text += "\x1b[1;3" + std::to_string(1 + line % 7) + "m";
        std::string body = "Line " + std::to_string(line++) + " of a fast remote's text. ";
        while (body.size() < 78) {
            body += "The quick brown fox. ";
        }
        text += body.substr(0, 78) + "\r\n";
    }
    return text;
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Voluntary context switches of all the process's threads so far.
double processWakeUps() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_nvcsw);
}

void receiveRateOn(benchmark::State& state, Rig& rig,
                   const std::function<void(const std::string&)>& send);

void receiveRate(benchmark::State& state, bool paced) {
    Rig rig(paced);
    receiveRateOn(state, rig, [&](const std::string& text) { rig.peer->send(text); });
}

void receiveRateOn(benchmark::State& state, Rig& rig, const std::function<void(const std::string&)>& send) {
    const std::string text = screenful(static_cast<size_t>(state.range(0)));
    uint64_t bytes = 0;
    const double cpuStart = processCpuSeconds(), wakeStart = processWakeUps();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint64_t target = rig.rx->takenCount() + text.size();
        std::thread sender([&] { send(text); });
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        // The stall check reads the clock every few thousand passes, not on
        // every one: the loop's own cost per pass is what is measured.
        for (uint32_t pass = 1; rig.rx->takenCount() < target; ++pass) {
            rig.loop->runPass();
            if (pass % 4096 == 0 && std::chrono::steady_clock::now() > giveUp) {
                sender.join();
                state.SkipWithError(("stalled: " + std::to_string(target - rig.rx->takenCount()) +
                                     " bytes short, queue " + std::to_string(rig.rx->count()) +
                                     ", holds " + std::to_string(rig.rx->holdCount()) +
                                     ", rts drops " + std::to_string(rig.peer->rtsDrops()) +
                                     ", mcr " + std::to_string(rig.lines->modemControl()) +
                                     ", peer pending " + std::to_string(rig.peer->pendingBytes()))
                                        .c_str());
                return;
            }
        }
        sender.join();
        bytes += text.size();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    state.counters["cpu_percent_of_core"] = 100.0 * (processCpuSeconds() - cpuStart) / wall;
    state.counters["wake_ups_per_s"] = (processWakeUps() - wakeStart) / wall;
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ReceiveToScreenPaced115200(benchmark::State& state) { receiveRate(state, true); }
void BM_ReceiveToScreenUnpaced(benchmark::State& state) { receiveRate(state, false); }
BENCHMARK(BM_ReceiveToScreenPaced115200)->Arg(32 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReceiveToScreenUnpaced)->Arg(32 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// TCP -> modem -> cable -> UART -> handler -> RxQueue -> main loop -> planes.
void BM_ReceiveToScreenThroughModem(benchmark::State& state) {
    Rig rig(false, Line::Modem);
    LoopbackListener source;
    if (!rig.modem->started() || !rig.dial(source)) {
        state.SkipWithError("the call through the modem did not connect");
        return;
    }
    receiveRateOn(state, rig, [&](const std::string& text) { source.send(text); });
}
BENCHMARK(BM_ReceiveToScreenThroughModem)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same text from the same kind of server through socat into libvterm's
// screen model (80 x 25), read in socat's own blocks.
void BM_ReferenceSocatIntoLibvterm(benchmark::State& state) {
    LoopbackListener source;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    Child socat({"socat", "-u", "TCP:127.0.0.1:" + std::to_string(source.port()), "STDOUT"},
                pipeFds[1]);
    ::close(pipeFds[1]);
    if (!socat.started() || !source.accept()) {
        state.SkipWithError("socat did not connect (scripts/install-deps.sh --tests installs it)");
        ::close(pipeFds[0]);
        return;
    }
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    const std::string text = screenful(static_cast<size_t>(state.range(0)));
    std::vector<char> buffer(64 * 1024);
    uint64_t bytes = 0;
    for (auto _ : state) {
        std::thread sender([&] { source.send(text); });
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
            if (n <= 0) {
                break;
            }
            vterm_input_write(vt, buffer.data(), static_cast<size_t>(n));
            got += static_cast<size_t>(n);
        }
        sender.join();
        if (got < text.size()) {
            state.SkipWithError("socat ended early");
            break;
        }
        bytes += got;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    vterm_free(vt);
    source.hangUp();
    ::close(pipeFds[0]);
}
BENCHMARK(BM_ReferenceSocatIntoLibvterm)->Arg(1024 * 1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main loop with nothing arriving and nothing typed, for two seconds
// of real time: the share of one core the whole process used meanwhile.
void BM_IdleAtTerminal(benchmark::State& state) {
    Rig rig(true);
    for (auto _ : state) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        while (std::chrono::steady_clock::now() - wallStart < 2s) {
            rig.loop->runPass();
        }
        const double cpu = processCpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
    }
}
BENCHMARK(BM_IdleAtTerminal)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
