// The engine's main block on a call through the real modem to a telnet
// server running lrzsz, next to lrzsz itself as a command child on the same
// call (the line lent to it), unpaced and paced at 115200 bit/s:
//
//   EngineReceive  sz on the far end -> modem -> COM1 -> EngineMain ('E')
//   ChildReceive   sz on the far end -> modem -> COM1 (lent) -> relay ->
//                  cable -> the child's COM1 -> KAVRO.OVL ('E')
//   LrzszReceive   sz on the far end -> modem -> COM1 (lent) -> rz child
//   EngineSend     EngineMain ('S') -> COM1 -> modem -> rz on the far end
//   ChildSend      KAVRO.OVL ('S') -> the child's COM1 -> cable -> relay ->
//                  COM1 (lent) -> modem -> rz on the far end
//   LrzszSend      sz child -> COM1 (lent) -> modem -> rz on the far end
//
// Each iteration moves one file, the programs' starts and closing exchanges
// included. Bytes per second are the benchmark's throughput; on the paced
// line, line_share is that throughput over the line's 11520 bytes a second.
// Each iteration also moves a small file first: marginal_bytes_per_second
// is the rate of the larger file's extra bytes, without what every file
// costs once (the starts, the sender's fixed pauses, the closing exchange);
// on the paced line marginal_line is that rate over the line's.
//
// Arguments: paced (0 or 1), the large file's size in KiB, and its content:
// 0 bytes of every value alike (as compressed archives: 8 values in 256 are
// escaped), 1 text (nothing to escape). Unpaced, sending also runs a 64 MiB
// file, the largest the transfers are tested with.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "TextFile.h"
#include "engine/EngineMain.h"
#include "tests/engine/ModemCall.h"
#include "tests/engine/RecordingHost.h"

namespace {

using namespace std::chrono_literals;

constexpr double PacedLineBytesPerSecond = 115200.0 / 10.0;

// Each iteration's first file, for the marginal figures.
size_t smallFileBytes(bool paced) {
    return paced ? 32 * 1024 : 1024 * 1024;
}

std::vector<uint8_t> commandTail(const std::string& command) {
    const std::string text = "/C" + command;
    std::vector<uint8_t> tail{static_cast<uint8_t>(text.size())};
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back('\r');
    return tail;
}

enum class Side : uint8_t { Engine, Child, Lrzsz };
enum class Direction : uint8_t { Receive, Send };

// One file across the call: true when it arrived whole.
bool transferOnce(engine::test::ModemCall& call, engine::test::RecordingHost& host, Side side,
                  Direction direction, const std::string& file) {
    pc::Machine& machine = *call.machine;
    std::error_code ignored;
    const auto& from = direction == Direction::Receive ? call.farDirectory : call.drive;
    const auto& into = direction == Direction::Receive ? call.drive : call.farDirectory;
    for (const char* name : {"BENCH.BIN", "bench.bin"}) {
        std::filesystem::remove(into.file(name), ignored);
    }
    from.write("BENCH.BIN", file);
    call.farEnd->startProgram(direction == Direction::Receive
                                  ? std::vector<std::string>{"sz", "-q", "-b", "BENCH.BIN"}
                                  : std::vector<std::string>{"rz", "-q", "-y", "-b"});
    host.mode = direction == Direction::Receive ? 'E' : 'S';
    host.uploadName = "BENCH.BIN";
    if (side == Side::Engine) {
        benchmark::DoNotOptimize(engine::EngineMain(machine));
    } else if (side == Side::Child) {
        const std::vector<uint8_t> emptyTail{0, '\r'};
        (void)machine.execute("C:\\KAVRO.OVL", emptyTail);
        (void)machine.takeReturnCode();
    } else {
        (void)machine.execute(
            machine.dos().environment("COMSPEC"),
            commandTail(direction == Direction::Receive ? "rz -q -y -b" : "sz -q -b BENCH.BIN"));
        (void)machine.takeReturnCode();
    }
    if (call.farEnd->waitForProgram(300s) != 0) {
        return false;
    }
    // rz stores an all-capitals name in lower case.
    return std::filesystem::file_size(into.file("BENCH.BIN"), ignored) == file.size() ||
           std::filesystem::file_size(into.file("bench.bin"), ignored) == file.size();
}

void runTransfers(benchmark::State& state, Side side, Direction direction) {
    const bool paced = state.range(0) != 0;
    if (!engine::test::haveLrzsz()) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    engine::test::ModemCall call(paced);
    if (side == Side::Child) {
        std::error_code ignored;
        std::filesystem::copy_file(std::string(KAVRO_BIN_DIR) + "/KAVRO.OVL",
                                   call.drive.file("KAVRO.OVL"), ignored);
    }
    if (!call.dial()) {
        state.SkipWithError("the call did not come up");
        return;
    }
    engine::test::RecordingHost host(*call.machine);
    host.portBase = engine::test::Com1Base;
    host.irq = engine::test::Com1Irq;
    const auto content = [&](size_t bytes) {
        if (state.range(2) == 0) {
            return engine::test::testFile(bytes);
        }
        const std::vector<uint8_t> text = engine::bench::makeTextFile(bytes);
        return std::string(text.begin(), text.end());
    };
    const std::string file = content(static_cast<size_t>(state.range(1)) * 1024);
    const std::string small = content(smallFileBytes(paced));
    // One transfer of `data`, its seconds added to `total`; false when it did
    // not arrive whole.
    const auto timed = [&](const std::string& data, double& total) {
        const auto begin = std::chrono::steady_clock::now();
        const bool whole = transferOnce(call, host, side, direction, data);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return whole;
    };
    double smallSeconds = 0;
    double largeSeconds = 0;
    for (auto _ : state) {
        if (!timed(small, smallSeconds)) {
            state.SkipWithError("the small file did not arrive whole");
            break;
        }
        const double before = largeSeconds;
        if (!timed(file, largeSeconds)) {
            state.SkipWithError("the file did not arrive whole");
            break;
        }
        state.SetIterationTime(largeSeconds - before);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    if (iterations > 0) {
        const double marginal = static_cast<double>(file.size() - small.size()) /
                                ((largeSeconds - smallSeconds) / iterations);
        state.counters["marginal_bytes_per_second"] = marginal;
        if (paced) {
            state.counters["line_share"] = static_cast<double>(file.size()) /
                                           PacedLineBytesPerSecond / (largeSeconds / iterations);
            state.counters["marginal_line"] = marginal / PacedLineBytesPerSecond;
        }
    }
}

void EngineReceive(benchmark::State& state) {
    runTransfers(state, Side::Engine, Direction::Receive);
}
void LrzszReceive(benchmark::State& state) {
    runTransfers(state, Side::Lrzsz, Direction::Receive);
}
void ChildReceive(benchmark::State& state) {
    runTransfers(state, Side::Child, Direction::Receive);
}
void ChildSend(benchmark::State& state) {
    runTransfers(state, Side::Child, Direction::Send);
}
void EngineSend(benchmark::State& state) {
    runTransfers(state, Side::Engine, Direction::Send);
}
void LrzszSend(benchmark::State& state) {
    runTransfers(state, Side::Lrzsz, Direction::Send);
}

// One transfer a run is enough to see the rate; the paced ones take half a
// minute each.
void receiveRuns(benchmark::internal::Benchmark* b) {
    b->ArgNames({"paced", "kib", "text"})
        ->Args({0, 8 * 1024, 0})
        ->Args({1, 256, 0})
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseManualTime();
}
void sendRuns(benchmark::internal::Benchmark* b) {
    receiveRuns(b);
    b->Args({0, 64 * 1024, 0})->Args({1, 256, 1});
}
BENCHMARK(EngineReceive)->Apply(receiveRuns);
BENCHMARK(ChildReceive)->Apply(receiveRuns);
BENCHMARK(ChildSend)->Apply(sendRuns);
BENCHMARK(LrzszReceive)->Apply(receiveRuns);
BENCHMARK(EngineSend)->Apply(sendRuns);
BENCHMARK(LrzszSend)->Apply(sendRuns);

}  // namespace
