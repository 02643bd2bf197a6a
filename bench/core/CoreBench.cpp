// How fast a remote's text reaches the terminal screen through the whole
// receive path (UART, interrupt handler, RxQueue, main loop, terminal
// drawing), paced at 115200 bit/s and unpaced; and how much CPU the main
// loop takes sitting idle at the terminal. Runs on a headless machine with
// the host clock, as the program does.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <filesystem>
#include <memory>
#include <string>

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

// Counts the bytes that reach the terminal on their way to it.
struct Rig {
    explicit Rig(bool paced) {
        char pattern[] = "/tmp/kavro-bench-XXXXXX";
        dir = ::mkdtemp(pattern);
        // The machine's own COM1, its cable going to a peer that plays the
        // fast remote.
        std::string error;
        peer = pc::serial::CablePeer::listen(dir / "peer.sock", error);
        pc::PlatformConfig config;
        (void)config.parse("[com1]\nattach = cable:" + (dir / "peer.sock").string() +
                               "\npaced = " + (paced ? "yes" : "no") + "\n",
                           dir / "kavro-pc.ini");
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
        peer->setLines(pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr | pc::cable::DceLine::Dcd);
        terminalLive.set(true);
        for (int i = 0; i < 200; ++i) {
            loop->runPass();  // the carrier watch shows the call
        }
    }
    ~Rig() {
        port->removePort();
        loop.reset();
        machine.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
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

void receiveRate(benchmark::State& state, bool paced) {
    Rig rig(paced);
    const std::string text = screenful(static_cast<size_t>(state.range(0)));
    uint64_t bytes = 0;
    const double cpuStart = processCpuSeconds(), wakeStart = processWakeUps();
    const auto wallStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const uint64_t target = rig.rx->takenCount() + text.size();
        rig.peer->send(text);
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (rig.rx->takenCount() < target) {
            rig.loop->runPass();
            if (std::chrono::steady_clock::now() > giveUp) {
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
