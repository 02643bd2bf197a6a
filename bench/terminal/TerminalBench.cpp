// Terminal output speed on an ANSI-BBS stream: our feed with drawing into
// VGA plane memory, next to libvterm interpreting the same bytes into its
// screen model (no drawing at all) in the same run. Each pass ends with
// the cells still pending from feed drawn, as the main loop does once the
// receive queue is empty.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "BbsStream.h"
#include "pc/Clock.h"
#include "pc/Vga.h"
#include "terminal/Terminal.h"
#include "transfer/AutostartMatcher.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/HandsetIndicator.h"

namespace {

constexpr size_t StreamBytes = 1 << 20;

const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = terminal::bench::makeBbsStream(StreamBytes);
    return bytes;
}

struct KavroTerminal {
    KavroTerminal() : display(*vga), terminal(display, clock, handset) {
        vga->setMode(pc::VideoMode::Graphics640x480);
        display.setFont(ui::ownFont());
        terminal.repaintTerminal();  // as after start-up
    }
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    ui::Display display;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    ui::HandsetIndicator handset;
    terminal::Terminal terminal;
};

// How the bytes reach feed: one call per byte, as the main loop feeds
// them, or the whole stream in one call, as libvterm gets it below.
enum class Calls { PerByte, OneBlock };

// The hooks installed: none; hooks that do not watch the bytes, as the
// program's own while it neither logs nor has an Autostart String set (the
// autostart matcher then sees only CAN, the start of the ZMODEM sequence);
// the same with an Autostart String set, whose first character also leaves
// the short way for text;
// and hooks that see every byte, as a log file would.
enum class Hooks { None, Unwatched, Autostart, Watched };

class CountingHooks final : public terminal::TerminalHooks {
public:
    CountingHooks(terminal::Terminal& terminal, bool watching, std::string_view autostart)
        : m_terminal(terminal), m_logging(watching) {
        std::array<uint8_t, 20> first{};
        std::array<uint8_t, 20> second{};
        first.fill(' ');
        second.fill(' ');
        std::copy(autostart.begin(), autostart.end(), first.begin());
        m_matcher.buildMatchStrings(first, second);
        setTextStops(m_matcher.firstCharacters());
        updateWatching();
    }
    void logByte(uint8_t /*byte*/) override { ++logged; }
    bool autostartMatching() override { return m_matcher.matching(); }
    terminal::AutostartAnswer autostartByte(uint8_t byte) override {
        // As the program's bridge does, less the downloads a match starts.
        const transfer::AutostartStep step = m_matcher.offer(byte);
        updateWatching();
        if (step.action == transfer::AutostartAction::HandedBack)
            return terminal::AutostartAnswer::HandedBack;
        m_terminal.putChar(byte);
        if (step.action != transfer::AutostartAction::Shown)
            ++started;
        return terminal::AutostartAnswer::Consumed;
    }
    uint64_t logged = 0;
    uint64_t started = 0;

private:
    void updateWatching() { setWatchesBytes(m_logging || m_matcher.matching()); }
    terminal::Terminal& m_terminal;
    bool m_logging;
    transfer::AutostartMatcher m_matcher;
};

template <Calls C, Hooks H>
void BM_KavroFeed(benchmark::State& state) {
    const auto& bytes = stream();
    KavroTerminal k;
    // An Autostart String a BBS's sender would match with its "rz" line.
    CountingHooks hooks(k.terminal, H == Hooks::Watched, H == Hooks::Autostart ? "rz^M" : "");
    if (H != Hooks::None)
        k.terminal.setHooks(hooks);
    for (auto _ : state) {
        if (C == Calls::PerByte) {
            for (uint8_t b : bytes) k.terminal.feed(b);
        } else {
            k.terminal.feed(std::span<const uint8_t>(bytes));
        }
        k.terminal.flushDrawing();
        benchmark::DoNotOptimize(std::as_const(*k.vga).plane(0)[48 * 80]);
    }
    benchmark::DoNotOptimize(hooks.logged);
    benchmark::DoNotOptimize(hooks.started);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::None>)->Name("BM_KavroFeed/PerByte")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::Unwatched>)->Name("BM_KavroFeed/PerByte/ProgramHooks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::Autostart>)
    ->Name("BM_KavroFeed/PerByte/AutostartString")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::Watched>)->Name("BM_KavroFeed/PerByte/Logging")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::None>)->Name("BM_KavroFeed/OneBlock")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::Unwatched>)->Name("BM_KavroFeed/OneBlock/ProgramHooks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::Autostart>)
    ->Name("BM_KavroFeed/OneBlock/AutostartString")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::Watched>)->Name("BM_KavroFeed/OneBlock/Logging")->Unit(benchmark::kMillisecond);

void BM_LibvtermScreen(benchmark::State& state) {
    const auto& bytes = stream();
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);  // bytes are code page 437 characters, as for us
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        vterm_input_write(vt, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
        benchmark::DoNotOptimize(cell);
    }
    vterm_free(vt);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LibvtermScreen)->Unit(benchmark::kMillisecond);

}  // namespace
