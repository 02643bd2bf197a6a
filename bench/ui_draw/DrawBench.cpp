// Speed of the primitives the terminal uses for every cell: one background
// fill and one glyph per character, and whole lines of text.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <utility>

#include "pc/Vga.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/Pictures.h"

namespace {

struct Screen {
    std::unique_ptr<pc::Vga> vga = std::make_unique<pc::Vga>();
    ui::Display display{*vga};
    Screen() { display.setFont(ui::ownFont()); }
};

// A terminal cell in one pass: glyph in the foreground over the background.
void BM_Cell(benchmark::State& state) {
    Screen s;
    uint8_t code = 0x20;
    int cell = 0;
    for (auto _ : state) {
        const int row = cell / 80, col = cell % 80;
        s.display.drawCell(48 + row * 16, col, code, static_cast<uint8_t>(code & 15), static_cast<uint8_t>(code >> 4 & 7));
        code = static_cast<uint8_t>(code == 0x7E ? 0x20 : code + 1);
        cell = cell == 24 * 80 - 1 ? 0 : cell + 1;
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(std::as_const(*s.vga).plane(0)[48 * 80]);
}
BENCHMARK(BM_Cell);

// Whole terminal rows of cells with mixed colours, as a repaint draws them.
void BM_CellRow(benchmark::State& state) {
    Screen s;
    std::array<ui::CellInk, 80> row{};
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = ui::CellInk{static_cast<uint8_t>('!' + i % 90), static_cast<uint8_t>(i % 16), static_cast<uint8_t>(i / 8 % 8)};
    int line = 0;
    for (auto _ : state) {
        s.display.drawCells(48 + line * 16, 0, row.data(), row.size());
        line = (line + 1) % 24;
    }
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_CellRow);

// The same cell through the pen: a background fill, then the glyph.
void BM_CellWithPen(benchmark::State& state) {
    Screen s;
    uint8_t code = 0x20;
    int cell = 0;
    for (auto _ : state) {
        const int row = cell / 80, col = cell % 80;
        const int y = 48 + row * 16;
        s.display.setPen(15, 15);
        s.display.fillRect(y, col, 1, 16);
        s.display.setPen(static_cast<uint8_t>(code & 15), 0);
        s.display.drawChar(y, col, code);
        code = static_cast<uint8_t>(code == 0x7E ? 0x20 : code + 1);
        cell = cell == 24 * 80 - 1 ? 0 : cell + 1;
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(std::as_const(*s.vga).plane(0)[48 * 80]);
}
BENCHMARK(BM_CellWithPen);

// One opaque glyph (pen with a clear mask), as for selected choices.
void BM_OpaqueChar(benchmark::State& state) {
    Screen s;
    s.display.setPen(15, 5);
    int col = 0;
    for (auto _ : state) {
        s.display.drawChar(200, col, 'K');
        col = (col + 1) % 80;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpaqueChar);

void BM_TextLine(benchmark::State& state) {
    Screen s;
    std::array<uint8_t, 80> line{};
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>('A' + i % 26);
    s.display.setPen(3, 0);
    for (auto _ : state) s.display.drawText(100, 0, line.data(), line.size());
    state.SetItemsProcessed(state.iterations() * 80);
}
BENCHMARK(BM_TextLine);

void BM_ClearTerminalArea(benchmark::State& state) {
    Screen s;
    for (auto _ : state) {
        s.display.setPen(15, 15);
        s.display.fillRect(48, 0, 80, 384);
    }
    state.SetBytesProcessed(state.iterations() * 80 * 384 * 4);
}
BENCHMARK(BM_ClearTerminalArea);

void BM_Banner(benchmark::State& state) {
    Screen s;
    const ui::Picture banner = ui::picture(ui::PictureId::ProductBanner);
    for (auto _ : state) s.display.drawPicture(0, 29, banner);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Banner);

}  // namespace
