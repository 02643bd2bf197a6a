// ZmodemReceive taking a file from lrzsz's sz, next to lrzsz's own rz
// taking the same file from sz, unpaced (as fast as the pipes go; counter
// "cps", the file's bytes a second over the whole transfer). Three lines:
// ours and rz each behind the same relay thread between pipes, and sz | rz
// over directly crossed pipes, the fastest lrzsz gets.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/ZmodemReceive.h"
#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "tests/engine/CorruptingRelay.h"
#include "tests/engine/FdPort.h"
#include "tests/engine/PeerProcess.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Owns a temporary tree with a "send" and a "receive" directory and keeps the file's content in
// memory, so arrived() can compare what came through with what was sent. The tree goes away with
// the object, so it has to outlive each transfer that runs in it.
class BenchDirs {
public:
    explicit BenchDirs(size_t size) {
        // mkdtemp writes the name it chose over the X's, so the pattern must be a writable string
        // and is usable as the root only afterwards.
        std::string pattern = (fs::temp_directory_path() / "kavro-zrbench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_root = pattern;
        }
        fs::create_directories(source());
        fs::create_directories(receiver());
        // Random bytes: about 1 in 32 needs escaping, as in compressed files.
        std::minstd_rand random(11);
        // The fixed seed gives the same bytes in each run, so the three receivers face the same
        // amount of escaping. Each byte is bits 8 to 15 of one draw.
        m_bytes.resize(size);
        for (char& byte : m_bytes) {
            byte = static_cast<char>(random() >> 8);
        }
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before a sender opens it.
        std::ofstream(source() / "bench.bin", std::ios::binary)
            .write(m_bytes.data(), static_cast<std::streamsize>(m_bytes.size()));
    }
    ~BenchDirs() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    [[nodiscard]] fs::path source() const { return m_root / "send"; }
    [[nodiscard]] fs::path receiver() const { return m_root / "receive"; }
    // Needed before each transfer: the content never changes, so a file left from the previous
    // iteration would let arrived() pass a transfer that delivered nothing.
    void clearReceiver() const {
        for (const auto& entry : fs::directory_iterator(receiver())) {
            fs::remove(entry.path());
        }
    }
    // The one file received, whatever the case of its name.
    [[nodiscard]] bool arrived() const {
        for (const auto& entry : fs::directory_iterator(receiver())) {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string got{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
            // Only the first entry found is judged; an empty directory falls through to false.
            return got == m_bytes;
        }
        return false;
    }

private:
    fs::path m_root;
    std::string m_bytes;
};

class NoReports final : public StatusReports {
    void reportValue32(StatusCode, uint32_t) override {}
    void reportValue16(StatusCode, uint16_t) override {}
    void reportText(StatusCode, std::string_view) override {}
};

// sz's output passes through the relay into toRelay, which ZmodemReceive reads by way of the port;
// its answers go back through fromRelay and the relay to sz. The receiver's two pipe ends are
// closed while the relay still exists, so the relay meets end of file there.
bool ourReceive(const BenchDirs& dirs) {
    PeerProcess sz(dirs.source(), {"sz", "-q", "bench.bin"});
    int toRelay[2];
    int fromRelay[2];
    if (::pipe2(toRelay, O_CLOEXEC) != 0 || ::pipe2(fromRelay, O_CLOEXEC) != 0) {
        return false;
    }
    bool received = false;
    {
        CorruptingRelay relay(sz.readFd(), sz.writeFd(), fromRelay[0], toRelay[1], LineFaults{});
        sz.releaseFds();
        pc::Cpu cpu;
        pc::Clock clock{pc::Clock::Mode::Virtual};
        pc::Dos::Options options;
        // Drive C and the working directory are both the receive directory, which is where
        // arrived() looks.
        options.drives = {{'C', dirs.receiver()}};
        options.workingDirectory = dirs.receiver();
        pc::Dos dos(options, cpu, clock);
        NoReports reports;
        EngineReporter reporter(reports);
        {
            // The port and link end with this block, before the descriptors under them are closed.
            FdPort port(toRelay[0], fromRelay[1]);
            port.keepReceived(false);
            ZmodemLink link(port);
            received = ZmodemReceive(link, reporter, dos, {"", 115200, 1});
        }
        ::close(toRelay[0]);
        ::close(fromRelay[1]);
    }
    // finish() comes first in the condition, so sz is waited for even when the receive failed.
    return sz.finish(std::chrono::seconds(10)) == 0 && received;
}

bool lrzszOverRelay(const BenchDirs& dirs) {
    PeerProcess rz(dirs.receiver(), {"rz", "-q"});
    PeerProcess sz(dirs.source(), {"sz", "-q", "bench.bin"});
    bool sent = false;
    {
        CorruptingRelay relay(sz.readFd(), sz.writeFd(), rz.readFd(), rz.writeFd(), LineFaults{});
        sz.releaseFds();
        rz.releaseFds();
        // Waits inside the relay's scope, because the bytes move only while the relay exists. Five
        // minutes cover the whole transfer; the ten seconds for rz below cover just its ending.
        sent = sz.finish(std::chrono::minutes(5)) == 0;
    }
    return rz.finish(std::chrono::seconds(10)) == 0 && sent;
}

// Runs argv, which must end in a null pointer, in the given directory. dup2 clears close-on-exec
// on the copies, so descriptors 0 and 1 survive the exec while the pipe ends they came from close.
// A failed chdir exits with 126 and a failed exec with 127, which the caller sees as a failed
// transfer.
pid_t spawn(const fs::path& directory, int in, int out, const char* const* argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 2);
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(126);
        }
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    return pid;
}

bool lrzszCrossed(const BenchDirs& dirs) {
    int szToRz[2];
    int rzToSz[2];
    if (::pipe2(szToRz, O_CLOEXEC) != 0 || ::pipe2(rzToSz, O_CLOEXEC) != 0) {
        return false;
    }
    const char* const szArgs[] = {"sz", "-q", "bench.bin", nullptr};
    const char* const rzArgs[] = {"rz", "-q", nullptr};
    const pid_t sz = spawn(dirs.source(), rzToSz[0], szToRz[1], szArgs);
    const pid_t rz = spawn(dirs.receiver(), szToRz[0], rzToSz[1], rzArgs);
    // Both children hold their own copies by now. If the parent kept its ends open, a child whose
    // partner had died would never see end of file, and waitpid would block.
    for (int fd : {szToRz[0], szToRz[1], rzToSz[0], rzToSz[1]}) {
        ::close(fd);
    }
    int szStatus = 0;
    int rzStatus = 0;
    ::waitpid(sz, &szStatus, 0);
    ::waitpid(rz, &rzStatus, 0);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal counts as
    // a failure.
    return WIFEXITED(szStatus) && WEXITSTATUS(szStatus) == 0 && WIFEXITED(rzStatus) &&
           WEXITSTATUS(rzStatus) == 0;
}

enum class Receiver : uint8_t { Ours, RzOverRelay, RzCrossedPipes };

// SIGPIPE is ignored so that writing to a pipe whose reader has gone returns an error instead of
// ending the benchmark.
void receiveRun(benchmark::State& state, Receiver receiver) {
    if (::system("command -v rz >/dev/null 2>&1 && command -v sz >/dev/null 2>&1") != 0) {
        state.SkipWithError("lrzsz is not installed");
        return;
    }
    ::signal(SIGPIPE, SIG_IGN);
    const auto size = static_cast<size_t>(state.range(0));
    const BenchDirs dirs(size);
    double seconds = 0;
    for (auto _ : state) {
        dirs.clearReceiver();
        // This clock leaves out clearing the directory and comparing the file, but includes
        // starting and ending the processes. The framework's own time covers the whole loop body,
        // so its bytes per second come out lower than "cps".
        const auto start = Clock::now();
        bool ok = false;
        switch (receiver) {
            case Receiver::Ours:
                ok = ourReceive(dirs);
                break;
            case Receiver::RzOverRelay:
                ok = lrzszOverRelay(dirs);
                break;
            case Receiver::RzCrossedPipes:
                ok = lrzszCrossed(dirs);
                break;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!ok || !dirs.arrived()) {
            state.SkipWithError("the file did not arrive");
            return;
        }
    }
    // Two iterations of 4 MiB taking 4 seconds together give 4194304 * 2 / 4 = 2097152.
    state.counters["cps"] =
        static_cast<double>(size) * static_cast<double>(state.iterations()) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}

void BM_ReceiveOursFromSz(benchmark::State& state) {
    receiveRun(state, Receiver::Ours);
}
void BM_ReceiveRzFromSzOverRelay(benchmark::State& state) {
    receiveRun(state, Receiver::RzOverRelay);
}
void BM_ReceiveRzFromSzCrossedPipes(benchmark::State& state) {
    receiveRun(state, Receiver::RzCrossedPipes);
}

constexpr int64_t MiB = 1 << 20;
// Real time is used because much of the work happens in other processes. The fixed count of two
// keeps the framework from repeating the 64 MiB transfer until its timing settles.
BENCHMARK(BM_ReceiveOursFromSz)
    ->Arg(4 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_ReceiveRzFromSzOverRelay)
    ->Arg(4 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_ReceiveRzFromSzCrossedPipes)
    ->Arg(4 * MiB)
    ->Arg(64 * MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace engine
