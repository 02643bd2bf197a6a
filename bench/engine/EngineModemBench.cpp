// The engine's main block on a call through the real modem to a telnet
// server running lrzsz, next to lrzsz itself as a command child on the same
// call (the line lent to it), unpaced and paced at 115200 bit/s:
//
//   EngineReceive  sz on the far end -> modem -> COM1 -> EngineMain ('E')
//   LrzszReceive   sz on the far end -> modem -> COM1 (lent) -> rz child
//   EngineSend     EngineMain ('S') -> COM1 -> modem -> rz on the far end
//   LrzszSend      sz child -> COM1 (lent) -> modem -> rz on the far end
//
// Each iteration moves one file, the programs' starts and closing exchanges
// included. Bytes per second are the benchmark's throughput; on the paced
// line, line_share is that throughput over the line's 11520 bytes a second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineMain.h"
#include "tests/engine/ModemCall.h"
#include "tests/engine/RecordingHost.h"

namespace {

using namespace std::chrono_literals;

constexpr double PacedLineBytesPerSecond = 115200.0 / 10.0;

size_t fileBytes(bool paced) {
    return paced ? 256 * 1024 : 8 * 1024 * 1024;
}

std::vector<uint8_t> commandTail(const std::string& command) {
    const std::string text = "/C" + command;
    std::vector<uint8_t> tail{static_cast<uint8_t>(text.size())};
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back('\r');
    return tail;
}

enum class Side : uint8_t { Engine, Lrzsz };
enum class Direction : uint8_t { Receive, Send };

void runTransfers(benchmark::State& state, Side side, Direction direction) {
    const bool paced = state.range(0) != 0;
    if (!engine::test::haveLrzsz()) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    engine::test::ModemCall call(paced);
    if (!call.dial()) {
        state.SkipWithError("the call did not come up");
        return;
    }
    pc::Machine& machine = *call.machine;
    engine::test::RecordingHost host(machine);
    host.portBase = engine::test::Com1Base;
    host.irq = engine::test::Com1Irq;
    const std::string file = engine::test::testFile(fileBytes(paced));
    if (direction == Direction::Receive) {
        call.farDirectory.write("BENCH.BIN", file);
    } else {
        call.drive.write("BENCH.BIN", file);
    }
    const std::string comspec = machine.dos().environment("COMSPEC");
    for (auto _ : state) {
        std::error_code ignored;
        for (const char* name : {"BENCH.BIN", "bench.bin"}) {
            std::filesystem::remove(
                (direction == Direction::Receive ? call.drive : call.farDirectory).file(name),
                ignored);
        }
        call.farEnd->startProgram(direction == Direction::Receive
                                      ? std::vector<std::string>{"sz", "-q", "-b", "BENCH.BIN"}
                                      : std::vector<std::string>{"rz", "-q", "-y", "-b"});
        if (side == Side::Engine) {
            host.mode = direction == Direction::Receive ? 'E' : 'S';
            host.uploadName = "BENCH.BIN";
            benchmark::DoNotOptimize(engine::EngineMain(machine));
        } else {
            (void)machine.execute(
                comspec, commandTail(direction == Direction::Receive ? "rz -q -y -b"
                                                                     : "sz -q -b BENCH.BIN"));
            (void)machine.takeReturnCode();
        }
        if (call.farEnd->waitForProgram(120s) != 0) {
            state.SkipWithError("the far end's lrzsz failed");
            break;
        }
        // rz stores an all-capitals name in lower case.
        const auto& into = direction == Direction::Receive ? call.drive : call.farDirectory;
        const bool whole =
            std::filesystem::file_size(into.file("BENCH.BIN"), ignored) == file.size() ||
            std::filesystem::file_size(into.file("bench.bin"), ignored) == file.size();
        if (!whole) {
            state.SkipWithError("the file did not arrive whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
    if (paced) {
        state.counters["line_share"] =
            benchmark::Counter(static_cast<double>(file.size()) / PacedLineBytesPerSecond,
                               benchmark::Counter::kIsIterationInvariantRate);
    }
}

void EngineReceive(benchmark::State& state) {
    runTransfers(state, Side::Engine, Direction::Receive);
}
void LrzszReceive(benchmark::State& state) {
    runTransfers(state, Side::Lrzsz, Direction::Receive);
}
void EngineSend(benchmark::State& state) {
    runTransfers(state, Side::Engine, Direction::Send);
}
void LrzszSend(benchmark::State& state) {
    runTransfers(state, Side::Lrzsz, Direction::Send);
}

// Argument: 0 unpaced, 1 paced at 115200 bit/s. One transfer a run is enough
// to see the rate; the paced ones take half a minute each.
BENCHMARK(EngineReceive)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(LrzszReceive)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(EngineSend)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(LrzszSend)
    ->ArgName("paced")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
