// Unpaced receive throughput into a program's interrupt handler. Argument 0:
// the way KavroTerm's handler takes bytes (IIR, then RBR, while IIR reports
// data). Argument 1: a handler that, on "received data" with the FIFO at
// trigger level 14, reads 14 bytes before asking IIR again, as 16550
// drivers may.
//
//   CablePeerToHandler: a cable-protocol peer -> socket -> UART -> handler
//   TcpModemToHandler:  a loopback TCP peer -> kavro-modem (raw call) ->
//                       cable -> UART -> handler
//
// Bytes per second are reported as the benchmark's throughput.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/LoopbackListener.h"
#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/serial/CableCodec.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/ComPort.h"
#include "pc/serial/ModemLauncher.h"
#include "pc/serial/UartRegisterMap.h"

namespace {

using namespace pc;
using namespace pc::uart;
using namespace std::chrono_literals;
using kavro::bench::LoopbackListener;
using kavro::bench::writeAll;

constexpr uint16_t Com1 = 0x3F8;
constexpr size_t ChunkBytes = 16 << 20;

// A COM1 with an interrupt handler that counts what it takes.
enum class HandlerStyle : uint8_t { ByteByByte = 0, TriggerBurst = 1 };

class HandlerRig {
public:
    explicit HandlerRig(std::unique_ptr<serial::LineAttachment> line,
                        HandlerStyle style = HandlerStyle::ByteByByte)
        : m_style(style) {
        m_bus.attach(0x20, 2, m_cpu.pic());
        serial::Uart::Options options;
        options.paced = false;
        m_port = std::make_unique<serial::ComPort>(options, m_cpu.pic(), std::move(line));
        m_port->attachTo(m_bus);
        m_cpu.setVector(0x0C, [this](Registers&) { handle(); });
        // While the divisor latch bit is set, offsets 0 and 1 hold the divisor's low and high
        // bytes, so the next two writes give divisor 1. Writing 0x03 selects 8N1 and clears the
        // bit; only then does offset 1 mean interrupt enable again.
        out(Register::LineControl, LineControl::DivisorLatchAccess);
        out(Register::Data, 1);
        out(Register::InterruptEnable, 0);
        out(Register::LineControl, 0x03);
        // A write to this offset reaches FIFO control: 0xC1 enables the FIFOs with receive trigger
        // level 14, which the 14-byte burst in handle() depends on.
        out(Register::InterruptId, 0xC1);
        out(Register::InterruptEnable, InterruptEnable::ReceivedDataAvailable);
        // DTR, RTS and OUT2; on a PC, OUT2 gates the UART's interrupt line to the PIC.
        out(Register::ModemControl, 0x0B);
        // Clears only mask bit 4, for IRQ 4, and comes last so that the UART is fully programmed
        // and the handler installed by then.
        m_bus.out8(0x21, static_cast<uint8_t>(m_bus.in8(0x21) & ~0x10));
    }
    ~HandlerRig() {
        // The handler uses the port and members declared after it, so the vector is cleared and
        // the port destroyed while the mutex, condition variable and text still exist.
        m_cpu.setVector(0x0C, nullptr);
        m_port.reset();
    }

    uint8_t in(uint16_t offset) { return m_bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) { m_bus.out8(static_cast<uint16_t>(Com1 + offset), value); }

    uint64_t received() const { return m_received.load(); }

    // The total counts from the rig's construction, not from this call. The target is stored
    // before the count is checked, while handle() adds before it reads the target, so either the
    // check sees the bytes or the handler sees the target and notifies. The mutex keeps that
    // notification from falling between check and sleep.
    bool waitFor(uint64_t total, std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        m_target = total;
        return m_reached.wait_for(lock, timeout, [&] { return m_received.load() >= total; });
    }

    // Sends text the program's way: THR when LSR says it is empty.
    void send(const std::string& text) {
        for (char c : text) {
            while (!(in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty)) {
                std::this_thread::sleep_for(100us);
            }
            out(Register::Data, static_cast<uint8_t>(c));
        }
    }

    // Clearing on both calls keeps an earlier reply from satisfying the next waitForText.
    void capture(bool on) {
        std::lock_guard lock(m_mutex);
        m_capturing = on;
        m_text.clear();
    }
    // Searches everything captured so far, so a reply split over several interrupts is still
    // found.
    bool waitForText(const std::string& text, std::chrono::seconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(m_mutex);
                if (m_text.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

private:
    void handle() {
        uint64_t count = 0;
        std::string text;
        for (;;) {
            // The first mask drops the FIFO-enabled bits; the second folds a character timeout
            // into received data. 0xC4 becomes 0x04 and may be read as a burst. 0xCC becomes 0x0C
            // and passes the test, but is read byte by byte, since fewer than 14 bytes may be
            // left. 0xC1 becomes 0x01 and ends the loop.
            const uint8_t id = in(Register::InterruptId) & 0x0F;
            if ((id & 0x07) != InterruptId::ReceivedDataAvailable) {
                break;
            }
            // At trigger level the FIFO holds at least 14 bytes.
            const int burst = m_style == HandlerStyle::TriggerBurst &&
                                      id == InterruptId::ReceivedDataAvailable
                                  ? 14
                                  : 1;
            for (int i = 0; i < burst; ++i) {
                const uint8_t byte = in(Register::Data);
                if (m_capturing) {
                    text += static_cast<char>(byte);
                }
                ++count;
            }
        }
        m_bus.out8(0x20, 0x20);
        const uint64_t total = m_received.fetch_add(count) + count;
        // Without captured text the lock is taken only once the total reaches the target, so
        // interrupts below it cost no locking or wake-up.
        if (!text.empty() || total >= m_target) {
            std::lock_guard lock(m_mutex);
            m_text += text;
            m_reached.notify_all();
        }
    }

    HandlerStyle m_style;
    Cpu m_cpu;
    PortBus m_bus;
    std::unique_ptr<serial::ComPort> m_port;
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_target{~uint64_t{0}};
    std::atomic<bool> m_capturing{false};
    std::mutex m_mutex;
    std::condition_variable m_reached;
    std::string m_text;
};

void CablePeerToHandler(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    HandlerRig rig(std::make_unique<serial::CableLine>(fds[1]),
                   static_cast<HandlerStyle>(state.range(0)));
    // Data frames as the modem sends them, pre-encoded.
    std::vector<uint8_t> frames;
    cable::appendLines(frames, cable::DceLine::Cts | cable::DceLine::Dsr);
    writeAll(fds[0], frames.data(), frames.size());
    frames.clear();
    // Encoded once outside the loop, so the sending side's framing is not timed.
    cable::appendData(frames, std::vector<uint8_t>(ChunkBytes, 0x5A));
    // The rig's count is never reset, so the target is cumulative: the third pass waits for 3 *
    // 16,777,216 = 50,331,648 bytes.
    uint64_t expected = 0;
    for (auto _ : state) {
        expected += ChunkBytes;
        // writeAll blocks while the socket is full, so a second thread sends while this one waits.
        std::thread sender([&] { writeAll(fds[0], frames.data(), frames.size()); });
        if (!rig.waitFor(expected, 60s)) {
            // No break here: the sender borrows frames and has to be joined first.
            state.SkipWithError("bytes did not arrive");
        }
        sender.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChunkBytes));
    ::close(fds[0]);
}
// Wall-clock time, because the bytes are moved by other threads while this one sleeps in waitFor.
BENCHMARK(CablePeerToHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void TcpModemToHandler(benchmark::State& state) {
    const std::filesystem::path program = std::filesystem::path(KAVRO_BIN_DIR) / serial::ModemProgramName;
    if (::access(program.c_str(), X_OK) != 0) {
        state.SkipWithError("kavro-modem not built");
        return;
    }
    char dir[] = "/tmp/kavro-serial-bench-XXXXXX";
    if (!::mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    serial::ModemLaunch launch;
    launch.programDirectories = {KAVRO_BIN_DIR};
    std::string error;
    auto line = serial::connectModem(launch, error);
    if (!line) {
        state.SkipWithError(error.c_str());
        std::filesystem::remove_all(dir);
        return;
    }
    // Read before the line is moved into the rig.
    const int modemPid = line->peerProcess();
    {
        // Leaving this scope destroys the rig, then the listener, before the modem is signalled
        // and the directory removed.
        LoopbackListener source;
        HandlerRig rig(std::move(line), static_cast<HandlerStyle>(state.range(0)));
        rig.capture(true);
        rig.send("ATE0\r");
        rig.waitForText("OK", 5s);
        rig.capture(true);
        rig.send("ATDT raw:127.0.0.1:" + std::to_string(source.port()) + "\r");
        if (!source.accept() || !rig.waitForText("CONNECT", 10s)) {
            state.SkipWithError("the call did not connect");
        } else {
            // Capturing ends before the timed loop, so handle() stops storing text and taking the
            // lock for it. The modem's replies are already in the count, which is why the targets
            // start from received() and not from zero.
            rig.capture(false);
            const std::vector<uint8_t> chunk(ChunkBytes, 0x5A);
            uint64_t expected = rig.received();
            for (auto _ : state) {
                expected += ChunkBytes;
                std::thread sender([&] { source.send(chunk.data(), chunk.size()); });
                if (!rig.waitFor(expected, 60s)) {
                    state.SkipWithError("bytes did not arrive");
                }
                sender.join();
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChunkBytes));
        }
        rig.out(Register::ModemControl, 0x00);  // DTR off: the modem hangs up
    }
    // A pid of 0 or below would make kill address a process group or more.
    if (modemPid > 0) {
        ::kill(modemPid, SIGTERM);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(TcpModemToHandler)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
