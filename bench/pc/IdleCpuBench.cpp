// How much CPU a program costs while it waits in a key-polling loop, the way
// kavro's main loop waits: the whole process (program thread, interrupt
// delivery thread, host), measured with getrusage over a few seconds of real
// time. The target is well under 1 % of one core.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"
#include "pc/host/SdlHost.h"

namespace {

using namespace std::chrono_literals;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void measureIdle(benchmark::State& state, pc::Machine& machine) {
    // The first frames (and a software GL's shader compilation) are start-up
    // cost, not idle cost.
    for (const auto warm = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - warm < 1s;) {
        benchmark::DoNotOptimize(machine.pollKey());
    }
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        uint64_t polls = 0;
        while (std::chrono::steady_clock::now() - start < 3s) {
            benchmark::DoNotOptimize(machine.pollKey());
            ++polls;
        }
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double percent = (cpuSeconds() - cpuBefore) / wall * 100.0;
        state.counters["cpu_percent_of_one_core"] = percent;
        state.counters["polls_per_second"] = static_cast<double>(polls) / wall;
        state.SetLabel(percent < 1.0 ? "under 1 % of one core" : "NOT under 1 % of one core");
    }
}

void BM_IdleKeyPollHeadless(benchmark::State& state) {
    auto machine = pc::Machine::create(pc::PlatformConfig{}, pc::HeadlessHost::create());
    machine->setVideoMode(pc::VideoMode::Graphics640x480);
    measureIdle(state, *machine);
}

// The same in a real window (needs a display, e.g. Xvfb): event pumping and
// frame presentation included.
void BM_IdleKeyPollWindow(benchmark::State& state) {
    pc::PlatformConfig config;
    config.sound = false;
    std::string problem;
    auto host = pc::SdlHost::create(config, problem, [](const std::string&) {});
    if (!host) {
        state.SkipWithError(("no display: " + problem).c_str());
        return;
    }
    auto machine = pc::Machine::create(config, std::move(host));
    machine->setVideoMode(pc::VideoMode::Graphics640x480);
    measureIdle(state, *machine);
}

}  // namespace

BENCHMARK(BM_IdleKeyPollHeadless)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleKeyPollWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
