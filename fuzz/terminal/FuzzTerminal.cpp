// Arbitrary terminal output through feed, drawn into real VGA planes.
// Checks after every input: the cursor stayed on the screen, nothing was
// written outside the terminal area except the host badge (which, when
// shown, is exactly its picture), and the drawn area shows exactly what
// the screen buffer holds.
//
// The first input byte picks the harness options: whether the
// cursor-position report is echoed back into feed (local echo), how full
// the transmit queue claims to be, how often the main loop's blink runs
// between bytes, whether the terminal starts with a repaint and whether
// terminalLive flips at each blink. The second picks how the bytes come:
// whether the hooks watch every byte, and single bytes or blocks of up to
// a given size.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/PortBus.h"
#include "pc/Vga.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalGeometry.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/HandsetIndicator.h"
#include "ui/Pictures.h"

namespace {

using namespace terminal;

[[noreturn]] void fail(const char* what, size_t where) {
    std::fprintf(stderr, "fuzz_terminal: %s (at %zu)\n", what, where);
    __builtin_trap();
}

class FuzzHooks final : public TerminalHooks {
public:
    uint16_t txQueueCount() override { return queued; }
    void sendModemString(std::span<const uint8_t> bytes) override {
        if (echoInto != nullptr && depth == 0) {
            ++depth;
            echoInto->feed(bytes);
            --depth;
        }
    }
    bool terminalLive() override { return live; }
    void setTerminalLive(bool value) override { live = value; }

    Terminal* echoInto = nullptr;
    uint16_t queued = 0;
    bool live = true;
    int depth = 0;
};

struct Machine {
    Machine() : display(vga) { display.setFont(ui::ownFont()); }
    pc::Vga vga;
    ui::Display display;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    pc::PortBus ports;
    pc::Cpu cpu;
    ui::HandsetIndicator handset;
};

Machine& machine() {
    static Machine* m = new Machine();  // one CPU thread for the whole run
    return *m;
}

constexpr size_t AreaFirst = size_t{AreaTop} * 80;
constexpr size_t AreaEnd = size_t{AreaBottom + 1} * 80;
constexpr size_t RowBytes = 80;

// The checks below are the harness's, not the code under test: they give
// no coverage feedback (no_sanitize("coverage")).

__attribute__((no_sanitize("coverage"))) void expectSame(const uint8_t* now, const uint8_t* before,
                                                         size_t length, size_t at,
                                                         const char* what) {
    if (std::memcmp(now, before, length) != 0)
        fail(what, at);
}

__attribute__((no_sanitize("coverage"))) void checkOutsideArea(
    const Machine& m, const Terminal& t, const uint8_t (*before)[pc::PlaneBytes]) {
    const ui::Picture badge = ui::picture(ui::PictureId::HostBadge);
    for (int p = 0; p < 4; ++p) {
        const uint8_t* now = m.vga.plane(p);
        const uint8_t* old = before[p];
        for (size_t y = 0; y < AreaTop; ++y) {
            const size_t row = y * RowBytes;
            const bool badgeRow = t.badgeShown() && y >= BadgeY && y < size_t{BadgeY + BadgeHeight};
            if (!badgeRow) {
                expectSame(now + row, old + row, RowBytes, row, "write outside the terminal area");
                continue;
            }
            expectSame(now + row, old + row, BadgeColumn, row, "write outside the terminal area");
            const size_t right = row + BadgeColumn + BadgeWidthBytes;
            expectSame(now + right, old + right, RowBytes - BadgeColumn - BadgeWidthBytes, right,
                       "write outside the terminal area");
            const uint8_t* image = badge.planeImage(p).data() + (y - BadgeY) * BadgeWidthBytes;
            expectSame(now + row + BadgeColumn, image, BadgeWidthBytes, row,
                       "badge area is not the badge");
        }
        expectSame(now + AreaEnd, old + AreaEnd, pc::PlaneBytes - AreaEnd, AreaEnd,
                   "write outside the terminal area");
    }
}

__attribute__((no_sanitize("coverage"))) void checkAreaMatchesBuffer(const Machine& m,
                                                                     const Terminal& t) {
    const uint8_t* font = ui::ownFont().data();
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell cell = t.screen().at(row, column);
            const uint8_t* g = font + size_t{cell.character} * CellHeight;
            for (int p = 0; p < 4; ++p) {
                const uint8_t set = ((shownForegroundOf(cell) >> p) & 1) ? 0xFF : 0x00;
                const uint8_t clear = ((backgroundOf(cell) >> p) & 1) ? 0xFF : 0x00;
                for (int r = 0; r < CellHeight; ++r) {
                    const uint8_t want =
                        static_cast<uint8_t>((g[r] & set) | (static_cast<uint8_t>(~g[r]) & clear));
                    const size_t offset = static_cast<size_t>(cellY(row) + r) * RowBytes +
                                          static_cast<size_t>(column);
                    if (m.vga.plane(p)[offset] != want)
                        fail("drawn cell differs from the buffer", offset);
                }
            }
        }
    }
}

// Outside the area a pattern that no drawing produces by chance; inside
// black, which matches the all-zero buffer of a fresh terminal.
__attribute__((no_sanitize("coverage"))) const uint8_t (*startingPlanes())[pc::PlaneBytes] {
    static uint8_t planes[4][pc::PlaneBytes];
    static bool made = false;
    if (!made) {
        for (int p = 0; p < 4; ++p) {
            for (size_t i = 0; i < pc::PlaneBytes; ++i)
                planes[p][i] = static_cast<uint8_t>(i * 7 + size_t(p) * 61 + 0x33);
            std::memset(planes[p] + AreaFirst, 0, AreaEnd - AreaFirst);
        }
        made = true;
    }
    return planes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    Machine& m = machine();
    const uint8_t options = data[0];
    // Bit 0: the hooks watch every byte; bits 1-7: 0 feeds byte by byte,
    // n feeds blocks of up to n bytes through the block entry.
    const uint8_t ways = data[1];
    data += 2;
    size -= 2;

    m.vga.setMode(pc::VideoMode::Graphics640x480);
    const auto before = startingPlanes();
    for (int p = 0; p < 4; ++p) std::memcpy(m.vga.plane(p), before[p], pc::PlaneBytes);

    auto t = std::make_unique<Terminal>(m.display, m.clock, m.handset);
    FuzzHooks hooks;
    hooks.echoInto = (options & 0x01) ? t.get() : nullptr;
    hooks.queued = (options & 0x02) ? 1201 : 0;
    hooks.setWatchesBytes((ways & 0x01) != 0);
    t->setHooks(hooks);
    const size_t block = ways >> 1;
    const size_t blinkEvery = size_t{1} + ((options >> 2) & 0x0F);
    if (options & 0x40)
        t->repaintTerminal();
    const bool flipLive = (options & 0x80) != 0;

    size_t steps = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = block == 0 ? 1 : std::min(size - i, size_t{1} + data[i] % block);
        if (block == 0)
            t->feed(data[i]);
        else
            t->feed(std::span(data + i, length));
        if (t->state().cursorRow > LastRow || t->state().cursorColumn > LastColumn)
            fail("cursor off the screen", i);
        i += length;
        if (++steps % blinkEvery == 0) {
            m.clock.advance(std::chrono::milliseconds(40));
            t->blinkStep();
            if (flipLive)
                hooks.live = !hooks.live;
        }
    }
    t->hideCursor();
    t->flushDrawing();
    checkAreaMatchesBuffer(m, *t);
    t->repaintTerminal();
    checkAreaMatchesBuffer(m, *t);
    checkOutsideArea(m, *t, before);
    return 0;
}
