// X-Modem and Y-Modem sends from the terminal's own code into lrzsz's rx,
// through a real UART: paced at 115200 bit/s (11,520 characters a second),
// where the counter "line" is the share of the line rate the file's bytes
// reach, and unpaced, next to lrzsz's own sx -k into rx on the same host.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/transfer/TransferRig.h"

namespace {

using transfer::test::patterned;
using transfer::test::TransferRig;

constexpr double LineCharactersPerSecond = 115200.0 / 10.0;

void sendIntoRx(benchmark::State& state, bool longBlocks, bool paced) {
    const auto size = static_cast<size_t>(state.range(0));
    const std::string file = patterned(size, 5);
    double seconds = 0;
    for (auto _ : state) {
        TransferRig rig(paced, 9);
        rig.write("UP.BIN", file);
        rig.startPeer({"rx", "-q", "-b", "-c", "OUT.BIN"});
        // The data phase: from the first byte of the first block on the line
        // (rx's start-up and its wait before asking are not the sender's).
        std::atomic<bool> done{false};
        std::chrono::steady_clock::time_point firstByte{};
        std::thread watcher([&] {
            while (!done && !rig.peer->waitForReceived(1, std::chrono::milliseconds(100))) {
            }
            firstByte = std::chrono::steady_clock::now();
        });
        const auto end =
            longBlocks ? rig.xmodem.ymodemSend("UP.BIN") : rig.xmodem.xmodemSend("UP.BIN");
        const auto finished = std::chrono::steady_clock::now();
        done = true;
        watcher.join();
        seconds += std::chrono::duration<double>(finished - firstByte).count();
        if (end != transfer::TransferEnd::Sent ||
            rig.read("peer/OUT.BIN").compare(0, size, file) != 0) {
            state.SkipWithError("the file did not arrive");
            break;
        }
    }
    const double cps =
        static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds;
    state.counters["cps"] = cps;
    if (paced)
        state.counters["line"] = cps / LineCharactersPerSecond;
}

void BM_XmodemSendPaced(benchmark::State& state) {
    sendIntoRx(state, false, true);
}
void BM_YmodemSendPaced(benchmark::State& state) {
    sendIntoRx(state, true, true);
}
void BM_YmodemSendUnpaced(benchmark::State& state) {
    sendIntoRx(state, true, false);
}

// lrzsz between its own two ends, through socat's pipes.
void BM_LrzszSxToRxUnpaced(benchmark::State& state) {
    const auto size = static_cast<size_t>(state.range(0));
    const auto dir = std::filesystem::temp_directory_path() / "kavro-bench-lrzsz";
    std::filesystem::create_directories(dir);
    const std::string file = patterned(size, 5);
    FILE* out = std::fopen((dir / "IN.BIN").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    const std::string command =
        "cd " + dir.string() +
        " && rm -f OUT.BIN && socat EXEC:'sx -q -b -k IN.BIN' EXEC:'rx -q -b -c OUT.BIN'";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("lrzsz failed");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["cps"] =
        static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds;
    std::filesystem::remove_all(dir);
}

BENCHMARK(BM_XmodemSendPaced)
    ->Arg(64 << 10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_YmodemSendPaced)
    ->Arg(256 << 10)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_YmodemSendUnpaced)
    ->Arg(1 << 20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LrzszSxToRxUnpaced)
    ->Arg(1 << 20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
