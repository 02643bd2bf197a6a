// ZmodemSend into lrzsz's rz next to lrzsz's own sz into rz, the same file
// over the same relay between crossed pipes: unpaced (as fast as the pipes
// go; counter "cps") and paced at 115200 bit/s (11,520 characters a second;
// counter "line", the share of the line rate the file's bytes reach over
// the whole transfer, start-up and close included; "data_line" the same
// from the first ZDATA header on the line to the end). The sender's pauses
// (after headers, after ZCRCW) are waited for real, as on the UART; one
// unpaced run skips them to show what they cost. The files are random bytes
// (as compressed archives are: 1 in 32 needs escaping) or text (nothing to
// escape); "line_per_byte" is the bytes the relay carried towards the
// receiver for each byte of the file.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TextFile.h"
#include "engine/ZmodemSend.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "tests/engine/CorruptingRelay.h"
#include "tests/engine/FdPort.h"
#include "tests/engine/PeerProcess.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t LineCharactersPerSecond = 115200 / 10;

// FdPort with the sender's pauses waited in real time (or skipped, to show
// what they cost).
class WaitingPort final : public ZmodemPort {
public:
    WaitingPort(int readFd, int writeFd, bool pauses) : m_port(readFd, writeFd), m_pauses(pauses) {}
    int16_t readByte(uint16_t limitTicks) override { return m_port.readByte(limitTicks); }
    void sendByte(uint8_t byte) override { m_port.sendByte(byte); }
    void sendBytes(std::span<const uint8_t> bytes) override { m_port.sendBytes(bytes); }
    std::span<const uint8_t> waitingBytes() override { return m_port.waitingBytes(); }
    void takeWaiting(size_t count) override { m_port.takeWaiting(count); }
    void purgeReceive() override { m_port.purgeReceive(); }
    void sendBreak() override {}
    void waitMilliseconds(uint16_t milliseconds) override {
        m_port.flush();
        if (m_pauses) {
            std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        }
    }
    bool escapePressed() override { return false; }
    bool carrierPresent() override { return m_port.carrierPresent(); }
    uint32_t biosTicks() override { return m_port.biosTicks(); }
    void keepReceived(bool on) { m_port.keepReceived(on); }

private:
    FdPort m_port;
    bool m_pauses;
};

enum class Content : uint8_t { Random = 0, Text = 1 };

class BenchDirs {
public:
    BenchDirs(size_t size, Content content) {
        std::string pattern = (fs::temp_directory_path() / "kavro-zbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_root = pattern;
        }
        fs::create_directories(source());
        fs::create_directories(receiver());
        if (content == Content::Text) {
            m_bytes = bench::makeTextFile(size);
        } else {
            // Random bytes: 8 values in 256 are escaped, as in compressed files.
            std::minstd_rand random(7);
            m_bytes.resize(size);
            for (uint8_t& byte : m_bytes) {
                byte = static_cast<uint8_t>(random() >> 8);
            }
        }
        std::ofstream(source() / "bench.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_bytes.data()),
                   static_cast<std::streamsize>(m_bytes.size()));
    }
    ~BenchDirs() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    [[nodiscard]] fs::path source() const { return m_root / "send"; }
    [[nodiscard]] fs::path receiver() const { return m_root / "receive"; }
    void clearReceiver() const { fs::remove(receiver() / "bench.bin"); }
    [[nodiscard]] bool arrived() const {
        std::ifstream in(receiver() / "bench.bin", std::ios::binary);
        const std::vector<uint8_t> got{std::istreambuf_iterator<char>(in),
                                       std::istreambuf_iterator<char>()};
        return got == m_bytes;
    }

private:
    fs::path m_root;
    std::vector<uint8_t> m_bytes;
};

using Clock = std::chrono::steady_clock;

// A transfer's times: the whole of it, and from the first ZDATA header on
// the line to the end (the data phase, without the start-up).
struct Timing {
    bool sent = false;
    Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> dataStart;
    Clock::time_point end;
    uint64_t lineBytes = 0;  // towards the receiver
};

Timing ourSend(const BenchDirs& dirs, const LineFaults& line, bool pauses) {
    Timing timing;
    PeerProcess rz(dirs.receiver(), {"rz", "-q"});
    int toRelay[2];
    int fromRelay[2];
    if (::pipe2(toRelay, O_CLOEXEC) != 0 || ::pipe2(fromRelay, O_CLOEXEC) != 0) {
        return timing;
    }
    SendResult result = SendResult::Failed;
    {
        CorruptingRelay relay(toRelay[0], fromRelay[1], rz.readFd(), rz.writeFd(), line);
        rz.releaseFds();
        pc::Cpu cpu;
        pc::Clock clock{pc::Clock::Mode::Virtual};
        pc::Dos::Options options;
        options.drives = {{'C', dirs.source()}};
        pc::Dos dos(options, cpu, clock);
        class NoReports final : public StatusReports {
            void reportValue32(StatusCode, uint32_t) override {}
            void reportValue16(StatusCode, uint16_t) override {}
            void reportText(StatusCode, std::string_view) override {}
        } reports;
        EngineReporter reporter(reports);
        {
            WaitingPort port(fromRelay[0], toRelay[1], pauses);
            port.keepReceived(false);
            ZmodemLink link(port);
            link.m_baud = 115200;
            ZmodemSendArgs args;
            args.fileName = "C:\\BENCH.BIN";
            result = ZmodemSend(link, reporter, dos, args);
        }
        timing.end = Clock::now();
        timing.dataStart = relay.firstDataHeader();
        timing.lineBytes = relay.forwarded();
        ::close(toRelay[1]);
        ::close(fromRelay[0]);
    }
    (void)rz.finish(std::chrono::seconds(10));
    timing.sent = result == SendResult::Sent;
    return timing;
}

Timing lrzszSend(const BenchDirs& dirs, const LineFaults& line) {
    Timing timing;
    PeerProcess rz(dirs.receiver(), {"rz", "-q"});
    PeerProcess sz(dirs.source(), {"sz", "-q", "bench.bin"});
    {
        CorruptingRelay relay(sz.readFd(), sz.writeFd(), rz.readFd(), rz.writeFd(), line);
        sz.releaseFds();
        rz.releaseFds();
        timing.sent = sz.finish(std::chrono::minutes(10)) == 0;
        timing.end = Clock::now();
        timing.dataStart = relay.firstDataHeader();
        timing.lineBytes = relay.forwarded();
    }
    timing.sent = rz.finish(std::chrono::seconds(10)) == 0 && timing.sent;
    return timing;
}

enum class Sender : uint8_t { Ours, OursWithoutPauses, Lrzsz };

bool haveLrzsz() {
    return ::system("command -v rz >/dev/null 2>&1 && command -v sz >/dev/null 2>&1") == 0;
}

Timing sendOnce(const BenchDirs& dirs, Sender sender, const LineFaults& line) {
    dirs.clearReceiver();
    Timing timing = sender == Sender::Lrzsz ? lrzszSend(dirs, line)
                                            : ourSend(dirs, line, sender == Sender::Ours);
    timing.sent = timing.sent && timing.dataStart && dirs.arrived();
    return timing;
}

double secondsOf(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void unpacedRun(benchmark::State& state, Sender sender) {
    if (!haveLrzsz()) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const auto size = static_cast<size_t>(state.range(0));
    const BenchDirs dirs(size, static_cast<Content>(state.range(1)));
    double whole = 0;
    double data = 0;
    uint64_t lineBytes = 0;
    for (auto _ : state) {
        const Timing timing = sendOnce(dirs, sender, LineFaults{});
        lineBytes += timing.lineBytes;
        if (!timing.sent) {
            state.SkipWithError("the file did not arrive");
            return;
        }
        whole += secondsOf(timing.start, timing.end);
        data += secondsOf(*timing.dataStart, timing.end);
    }
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["cps"] = bytes / whole;
    state.counters["data_cps"] = bytes / data;
    // Line bytes per file byte: escaping and framing.
    state.counters["line_per_byte"] = static_cast<double>(lineBytes) / bytes;
}

// Two files at 115200 bit/s: "line" and "data_line" for the larger, and
// "marginal_line" from the difference of the two, which leaves out what
// every file costs once (start-up, pauses, the close): the rate the line
// runs at while data streams.
void pacedRun(benchmark::State& state, Sender sender) {
    if (!haveLrzsz()) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const auto small = static_cast<size_t>(state.range(0));
    const auto large = static_cast<size_t>(state.range(1));
    const auto content = static_cast<Content>(state.range(2));
    const BenchDirs smallDirs(small, content);
    const BenchDirs largeDirs(large, content);
    LineFaults line;
    line.bytesPerSecond = LineCharactersPerSecond;
    for (auto _ : state) {
        const Timing first = sendOnce(smallDirs, sender, line);
        const Timing second = sendOnce(largeDirs, sender, line);
        if (!first.sent || !second.sent) {
            state.SkipWithError("the file did not arrive");
            return;
        }
        const double whole = secondsOf(second.start, second.end);
        const double data = secondsOf(*second.dataStart, second.end);
        const double extra = whole - secondsOf(first.start, first.end);
        const double rate = LineCharactersPerSecond;
        state.counters["line"] = static_cast<double>(large) / whole / rate;
        state.counters["data_line"] = static_cast<double>(large) / data / rate;
        state.counters["marginal_line"] = static_cast<double>(large - small) / extra / rate;
        state.counters["line_per_byte"] =
            static_cast<double>(second.lineBytes) / static_cast<double>(large);
    }
}

void BM_ZmodemSendUnpaced(benchmark::State& state) {
    unpacedRun(state, Sender::Ours);
}
void BM_ZmodemSendUnpacedNoPauses(benchmark::State& state) {
    unpacedRun(state, Sender::OursWithoutPauses);
}
void BM_LrzszSendUnpaced(benchmark::State& state) {
    unpacedRun(state, Sender::Lrzsz);
}
void BM_ZmodemSendPaced(benchmark::State& state) {
    pacedRun(state, Sender::Ours);
}
void BM_LrzszSendPaced(benchmark::State& state) {
    pacedRun(state, Sender::Lrzsz);
}

// Arguments: the file's size, then 0 random bytes or 1 text. 64 MiB runs
// once (a few seconds each); 16 MiB as often as the library wants.
void unpacedSizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "text"})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_ZmodemSendUnpaced)->Apply(unpacedSizes)->Args({16 << 20, 0});
BENCHMARK(BM_ZmodemSendUnpaced)->Apply(unpacedSizes)->Args({64 << 20, 0})->Iterations(1);
BENCHMARK(BM_ZmodemSendUnpacedNoPauses)->Apply(unpacedSizes)->Args({16 << 20, 0});
BENCHMARK(BM_ZmodemSendUnpacedNoPauses)->Apply(unpacedSizes)->Args({64 << 20, 0})->Iterations(1);
BENCHMARK(BM_LrzszSendUnpaced)->Apply(unpacedSizes)->Args({16 << 20, 0});
BENCHMARK(BM_LrzszSendUnpaced)->Apply(unpacedSizes)->Args({64 << 20, 0})->Iterations(1);
// Arguments: the small and the large file, then 0 random bytes or 1 text.
// About 70 s a run: one iteration each.
void pacedFiles(benchmark::internal::Benchmark* b) {
    b->ArgNames({"small", "large", "text"})
        ->Args({128 << 10, 640 << 10, 0})
        ->Args({128 << 10, 640 << 10, 1})
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
}
BENCHMARK(BM_ZmodemSendPaced)->Apply(pacedFiles);
BENCHMARK(BM_LrzszSendPaced)->Apply(pacedFiles);

}  // namespace
}  // namespace engine
