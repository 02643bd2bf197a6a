// Terminal output speed on an ANSI-BBS stream: our feed with drawing into
// VGA plane memory, next to libvterm interpreting the same bytes into its
// screen model (no drawing at all) in the same run. Each pass ends with
// the cells still pending from feed drawn, as the main loop does once the
// receive queue is empty.

#include <benchmark/benchmark.h>
#include <vterm.h>

#include <memory>
#include <span>
#include <vector>

#include "BbsStream.h"
#include "pc/Clock.h"
#include "pc/Vga.h"
#include "terminal/Terminal.h"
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
// program's own while it neither logs nor matches autostart strings; and
// hooks that see every byte, as a log file would.
enum class Hooks { None, Unwatched, Watched };

class CountingHooks final : public terminal::TerminalHooks {
public:
    explicit CountingHooks(bool watching) { setWatchesBytes(watching); }
    void logByte(uint8_t /*byte*/) override { ++logged; }
    uint64_t logged = 0;
};

template <Calls C, Hooks H>
void BM_KavroFeed(benchmark::State& state) {
    const auto& bytes = stream();
    KavroTerminal k;
    CountingHooks hooks(H == Hooks::Watched);
    if (H != Hooks::None)
        k.terminal.setHooks(hooks);
    for (auto _ : state) {
        if (C == Calls::PerByte) {
            for (uint8_t b : bytes) k.terminal.feed(b);
        } else {
            k.terminal.feed(std::span<const uint8_t>(bytes));
        }
        k.terminal.flushDrawing();
        benchmark::DoNotOptimize(k.vga->plane(0)[48 * 80]);
    }
    benchmark::DoNotOptimize(hooks.logged);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::None>)->Name("BM_KavroFeed/PerByte")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::Unwatched>)->Name("BM_KavroFeed/PerByte/ProgramHooks")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::PerByte, Hooks::Watched>)->Name("BM_KavroFeed/PerByte/Logging")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::None>)->Name("BM_KavroFeed/OneBlock")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KavroFeed<Calls::OneBlock, Hooks::Unwatched>)->Name("BM_KavroFeed/OneBlock/ProgramHooks")->Unit(benchmark::kMillisecond);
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
