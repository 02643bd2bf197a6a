// Arbitrary terminal output through feed, drawn into real VGA planes.
// One terminal and one set of planes serve every input: the terminal is
// built afresh in its place and only the pixels an input may change are
// put back, so an input costs its own bytes and the checks, not a window.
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
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "pc/Clock.h"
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
    Machine() : display(vga) {
        vga.setMode(pc::VideoMode::Graphics640x480);
        display.setFont(ui::ownFont());
    }
    pc::Vga vga;
    ui::Display display;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    ui::HandsetIndicator handset;
    std::optional<Terminal> terminal;
    bool planesSet = false;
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
    static uint8_t plane[pc::PlaneBytes];
    for (int p = 0; p < 4; ++p) {
        m.vga.readPlane(p, 0, plane);
        const uint8_t* now = plane;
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

// The area as the buffer says it must look, built cell by cell from the
// font alone, then compared plane by plane in one go.
__attribute__((no_sanitize("coverage", "address", "undefined"))) void checkAreaMatchesBuffer(
    const Machine& m, const Terminal& t) {
    static uint8_t want[4][AreaEnd - AreaFirst];
    const uint8_t* font = ui::ownFont().data();
    const ScreenCell* cells = t.screen().cells().data();
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell cell = cells[row * ScreenColumns + column];
            const uint8_t* g = font + size_t{cell.character} * CellHeight;
            const size_t at =
                static_cast<size_t>(row * CellHeight) * RowBytes + static_cast<size_t>(column);
            const uint8_t foreground = shownForegroundOf(cell);
            const uint8_t background = backgroundOf(cell);
            // Glyph rows 0..7 and 8..15, row r in byte r % 8.
            static_assert(std::endian::native == std::endian::little);
            uint64_t glyph[2];
            std::memcpy(glyph, g, sizeof glyph);
            for (int p = 0; p < 4; ++p) {
                const uint64_t set = ((foreground >> p) & 1) ? ~uint64_t{0} : 0;
                const uint64_t clear = ((background >> p) & 1) ? ~uint64_t{0} : 0;
                uint8_t* out = want[p] + at;
                for (int half = 0; half < 2; ++half) {
                    const uint64_t rows = clear ^ ((set ^ clear) & glyph[half]);
                    for (int r = 0; r < 8; ++r)
                        out[static_cast<size_t>(half * 8 + r) * RowBytes] =
                            static_cast<uint8_t>(rows >> (8 * r));
                }
            }
        }
    }
    static uint8_t now[AreaEnd - AreaFirst];
    for (int p = 0; p < 4; ++p) {
        m.vga.readPlane(p, AreaFirst, now);
        expectSame(now, want[p], AreaEnd - AreaFirst, AreaFirst, "drawn cell differs from the buffer");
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

// Puts back what the last input may have drawn: the terminal area and the
// badge's place. It passed the checks, so every other byte is as it was.
__attribute__((no_sanitize("coverage"))) void restorePlanes(Machine& m) {
    const auto start = startingPlanes();
    for (int p = 0; p < 4; ++p) {
        if (!m.planesSet) {
            m.vga.writePlane(p, 0, std::span(start[p], pc::PlaneBytes));
            continue;
        }
        m.vga.fillPlane(p, AreaFirst, AreaEnd - AreaFirst, 0);
        for (size_t y = BadgeY; y < size_t{BadgeY + BadgeHeight}; ++y) {
            const size_t at = y * RowBytes + BadgeColumn;
            m.vga.writePlane(p, at, std::span(start[p] + at, BadgeWidthBytes));
        }
    }
    m.planesSet = true;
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

    restorePlanes(m);
    const auto before = startingPlanes();
    // A fresh terminal in the same place: the state of one input never
    // reaches the next.
    Terminal& t = m.terminal.emplace(m.display, m.clock, m.handset);
    FuzzHooks hooks;
    hooks.echoInto = (options & 0x01) ? &t : nullptr;
    hooks.queued = (options & 0x02) ? 1201 : 0;
    hooks.setWatchesBytes((ways & 0x01) != 0);
    t.setHooks(hooks);
    const size_t block = ways >> 1;
    const size_t blinkEvery = size_t{1} + ((options >> 2) & 0x0F);
    if (options & 0x40)
        t.repaintTerminal();
    const bool flipLive = (options & 0x80) != 0;

    size_t steps = 0;
    for (size_t i = 0; i < size;) {
        const size_t length = block == 0 ? 1 : std::min(size - i, size_t{1} + data[i] % block);
        if (block == 0)
            t.feed(data[i]);
        else
            t.feed(std::span(data + i, length));
        if (t.state().cursorRow > LastRow || t.state().cursorColumn > LastColumn)
            fail("cursor off the screen", i);
        i += length;
        if (++steps % blinkEvery == 0) {
            m.clock.advance(std::chrono::milliseconds(40));
            t.blinkStep();
            if (flipLive)
                hooks.live = !hooks.live;
        }
    }
    t.hideCursor();
    t.flushDrawing();
    checkAreaMatchesBuffer(m, t);
    // The repaint from the buffer must give the same pixels.
    static uint8_t drawn[4][AreaEnd - AreaFirst];
    for (int p = 0; p < 4; ++p)
        m.vga.readPlane(p, AreaFirst, drawn[p]);
    t.repaintTerminal();
    static uint8_t repainted[AreaEnd - AreaFirst];
    for (int p = 0; p < 4; ++p) {
        m.vga.readPlane(p, AreaFirst, repainted);
        expectSame(repainted, drawn[p], AreaEnd - AreaFirst, AreaFirst, "repaint differs from the drawn cells");
    }
    checkOutsideArea(m, t, before);
    // The hooks go with this input; the terminal must not call them later.
    m.terminal.reset();
    return 0;
}
