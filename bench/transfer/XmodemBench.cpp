// X-Modem and Y-Modem sends from the terminal's own code into lrzsz's rx,
// through a real UART: paced at 115200 bit/s (11,520 characters a second),
// where the counter "line" is the share of the line rate the file's bytes
// reach, and unpaced, next to lrzsz's own sx -k into rx on the same host.
//
// The data phase runs from the first block's first byte at the far end to
// the last byte the sender puts on the line (its EOT) arriving there. What
// follows is rx's own pause before it acknowledges the EOT (about a second
// here, the same behind lrzsz's sx), counted apart as "closing_s". "cps"
// and "whole" are taken up to the sender's return, "data_cps" and "line"
// over the data phase. lrzsz's run is timed whole, start-up and closing
// pause included.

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
    double wholeSeconds = 0;
    double closingSeconds = 0;
    for (auto _ : state) {
        TransferRig rig(paced, 9);
        rig.write("UP.BIN", file);
        rig.startPeer({"rx", "-q", "-b", "-c", "OUT.BIN"});
        // rx's start-up and its wait before asking are not the sender's: the
        // clock starts with the first byte at the far end and the data phase
        // ends with the last one.
        using Clock = std::chrono::steady_clock;
        std::atomic<bool> done{false};
        Clock::time_point firstByte{};
        Clock::time_point lastByte{};
        std::thread watcher([&] {
            size_t seen = 0;
            while (!done) {
                if (rig.peer->waitForReceived(seen + 1, std::chrono::milliseconds(100))) {
                    const auto now = Clock::now();
                    if (seen == 0)
                        firstByte = now;
                    lastByte = now;
                    seen = rig.peer->received().size();
                }
            }
        });
        const auto end =
            longBlocks ? rig.xmodem.ymodemSend("UP.BIN") : rig.xmodem.xmodemSend("UP.BIN");
        const auto finished = Clock::now();
        done = true;
        watcher.join();
        seconds += std::chrono::duration<double>(lastByte - firstByte).count();
        wholeSeconds += std::chrono::duration<double>(finished - firstByte).count();
        closingSeconds += std::chrono::duration<double>(finished - lastByte).count();
        if (end != transfer::TransferEnd::Sent ||
            rig.read("peer/OUT.BIN").compare(0, size, file) != 0) {
            state.SkipWithError("the file did not arrive");
            break;
        }
    }
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    // cps over the whole run, as lrzsz's is taken; data_cps over the data phase.
    state.counters["cps"] = bytes / wholeSeconds;
    state.counters["data_cps"] = bytes / seconds;
    state.counters["closing_s"] = closingSeconds / static_cast<double>(state.iterations());
    if (paced) {
        state.counters["line"] = bytes / seconds / LineCharactersPerSecond;
        state.counters["whole"] = bytes / wholeSeconds / LineCharactersPerSecond;
    }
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
