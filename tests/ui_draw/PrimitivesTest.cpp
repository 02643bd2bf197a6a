// What each primitive writes and, as much, what it leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Planes.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/detail/CellRun.h"

namespace ui {
namespace {

using Snapshot = std::array<std::vector<uint8_t>, 4>;

Snapshot snapshot(const pc::Vga& vga) {
    Snapshot s;
    for (int p = 0; p < 4; ++p) s[static_cast<size_t>(p)] = vga.planeCopy(p);
    return s;
}

// Offsets (plane, byte) where two snapshots differ.
std::vector<std::pair<int, size_t>> changes(const Snapshot& a, const Snapshot& b) {
    std::vector<std::pair<int, size_t>> out;
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < pc::PlaneBytes; ++i)
            if (a[static_cast<size_t>(p)][i] != b[static_cast<size_t>(p)][i]) out.emplace_back(p, i);
    return out;
}

// Fills all plane memory with a pattern so that writes of zero show too.
void scribble(pc::Vga& vga) {
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < pc::PlaneBytes; ++i) vga.plane(p)[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(p) * 31 + 1);
}

struct Fixture : ::testing::Test {
    test::Screen screen;
    Display display{*screen.vga};
    void SetUp() override {
        scribble(*screen.vga);
        display.setFont(ownFont());
    }
};

using DrawText = Fixture;

TEST_F(DrawText, LengthZeroDrawsNothing) {
    const Snapshot before = snapshot(*screen.vga);
    const uint8_t text[] = {'X'};
    display.setPen(15, 0);
    display.drawText(100, 10, text, 0);
    EXPECT_TRUE(changes(before, snapshot(*screen.vga)).empty());
}

TEST_F(DrawText, GlyphRowsGoDownFromYOneColumnPerByte) {
    const uint8_t text[] = {'A', 0x00, 0xDB, 'Z'};  // a NUL is a glyph, not an end
    display.setPen(4, 0);
    display.drawText(200, 30, text, 3);
    const auto font = ownFont();
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 16; ++r) {
            EXPECT_EQ(screen.vga->plane(2)[(200 + r) * 80 + 30 + i], glyph(font, text[i])[static_cast<size_t>(r)])
                << "char " << i << " row " << r;
        }
    }
}

TEST_F(DrawText, TouchesOnlyTheTextCellsOfThePenPlanes) {
    const Snapshot before = snapshot(*screen.vga);
    const uint8_t text[] = {'H', 'i', '!'};
    display.setPen(3, 0);
    display.drawText(64, 77, text, 3);
    for (const auto& [p, offset] : changes(before, snapshot(*screen.vga))) {
        EXPECT_TRUE(p == 0 || p == 1) << "plane " << p;
        const size_t row = offset / 80, col = offset % 80;
        EXPECT_TRUE(row >= 64 && row < 80 && col >= 77 && col < 80) << "offset " << offset;
    }
}

TEST_F(DrawText, OpaquePenClearsTheCellBackground) {
    const uint8_t text[] = {' '};
    display.setPen(15, 15);
    display.drawText(10, 5, text, 1);
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 16; ++r) EXPECT_EQ(screen.vga->plane(p)[(10 + r) * 80 + 5], 0);
}

using DrawChar = Fixture;

TEST_F(DrawChar, WritesTheGlyphBytesOfTheFontInUse) {
    constexpr uint8_t A[16] = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                               0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
    display.setPen(15, 0);
    display.drawChar(464, 79, 'A');  // the last cell of the screen
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 16; ++r) EXPECT_EQ(screen.vga->plane(p)[(464 + r) * 80 + 79], A[r]);

    // Another table changes what is drawn.
    std::array<uint8_t, FontBytes> custom{};
    custom[size_t{'A'} * 16 + 3] = 0x81;
    display.setFont(FontTable(custom));
    display.drawChar(0, 0, 'A');
    EXPECT_EQ(screen.vga->plane(0)[3 * 80], 0x81);
    EXPECT_EQ(screen.vga->plane(0)[2 * 80], 0x00);
}

TEST_F(DrawChar, OutsidePlaneMemoryIsNotWritten) {
    const Snapshot before = snapshot(*screen.vga);
    display.setPen(15, 0);
    display.drawChar(816, 0, 'A');  // 816 * 80 + 15 rows passes 64 KB
    display.drawChar(-1, 0, 'A');
    display.drawChar(0, -1, 'A');
    const uint8_t text[] = {'a', 'b'};
    display.drawText(818, 78, text, 2);
    display.fillRect(800, 0, 80, 20);
    EXPECT_TRUE(changes(before, snapshot(*screen.vga)).empty());
}

// Plane memory is kept row by row: what would run past column 79 into the
// next pixel row is not drawn at all.
TEST_F(DrawChar, PastTheLastColumnIsNotWritten) {
    const Snapshot before = snapshot(*screen.vga);
    display.setPen(15, 0);
    display.drawChar(100, 80, 'A');
    const uint8_t text[] = {'a', 'b'};
    display.drawText(100, 79, text, 2);
    display.fillRect(100, 70, 11, 3);
    const std::array<CellInk, 2> cells{};
    display.drawCells(200, 79, cells.data(), cells.size());
    const uint8_t pairs[] = {'x', 0x1E, 'y', 0x1E};
    display.drawAttributeCells(200, 79, pairs, 2);
    std::vector<uint8_t> saved(4 + 4 * 2 * 3);
    EXPECT_FALSE(display.savePicture(100, 79, 2, 3, saved));
    EXPECT_TRUE(changes(before, snapshot(*screen.vga)).empty());
}

TEST_F(DrawChar, OffScreenMemoryIsUsable) {
    display.setPen(1, 0);
    display.drawChar(480, 0, 0xDB);  // first byte past the visible 38,400
    EXPECT_EQ(screen.vga->plane(0)[pc::VisiblePlaneBytes], 0xFF);
}

using DrawCell = Fixture;

// Glyph pixels in the foreground, the rest in the background, whatever the
// cell held and whatever pen was left behind.
TEST_F(DrawCell, ColoursTable) {
    const struct {
        uint8_t foreground, background, before;
    } cases[] = {{7, 0, 15}, {15, 1, 0}, {0, 15, 6}, {12, 12, 3}, {10, 4, 10}, {0, 0, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.foreground) << " on " << int(c.background));
        for (int r = 0; r < 16; ++r) screen.paintByte(64 + r, 12, c.before);
        display.setPen(5, 1);
        display.drawCell(64, 12, 0xDD, c.foreground, c.background);  // left half block
        EXPECT_EQ(screen.colourAt(96, 64), c.foreground);
        EXPECT_EQ(screen.colourAt(103, 79), c.background);
        EXPECT_EQ(display.pen(), (Pen{5, 1}));
    }
}

// drawCells over a run gives the same planes as drawCell cell by cell, for
// runs shorter and longer than its groups of eight and sixteen.
TEST_F(DrawCell, RunEqualsCellByCell) {
    test::Screen other;
    Display single(*other.vga);
    single.setFont(ownFont());
    scribble(*other.vga);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    int y = 48;
    for (size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 33u, 80u}) {
        std::vector<CellInk> run(length);
        for (auto& c : run) c = CellInk{next(), static_cast<uint8_t>(next() & 15), static_cast<uint8_t>(next() & 15)};
        const int col = length == 80 ? 0 : static_cast<int>(next() % (80 - length));
        display.drawCells(y, col, run.data(), run.size());
        for (size_t i = 0; i < length; ++i)
            single.drawCell(y, col + static_cast<int>(i), run[i].code, run[i].foreground, run[i].background);
        y += 16;
    }
    EXPECT_TRUE(changes(snapshot(*screen.vga), snapshot(*other.vga)).empty());
}

// Cells packed as (code, attribute) pairs draw as drawCell draws each one,
// with the foreground 15 minus the attribute's low nibble and the
// background its high nibble; every attribute value comes up, in runs
// shorter and longer than the sixteen cells the packed form is read by.
TEST_F(DrawCell, AttributeCellsEqualCellByCell) {
    test::Screen other;
    Display single(*other.vga);
    single.setFont(ownFont());
    scribble(*other.vga);
    int attribute = 0;
    int y = 48;
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 47u, 80u, 80u, 80u, 80u}) {
        std::vector<uint8_t> pairs;
        for (size_t i = 0; i < length; ++i, attribute = (attribute + 1) & 255) {
            pairs.push_back(static_cast<uint8_t>(attribute * 41 + 7));
            pairs.push_back(static_cast<uint8_t>(attribute));
        }
        const int col = length == 80 ? 0 : 3;
        display.drawAttributeCells(y, col, pairs.data(), length);
        for (size_t i = 0; i < length; ++i) {
            const uint8_t a = pairs[2 * i + 1];
            single.drawCell(y, col + static_cast<int>(i), pairs[2 * i],
                            static_cast<uint8_t>(15 - (a & 15)), static_cast<uint8_t>(a >> 4));
        }
        y += 16;
    }
    EXPECT_TRUE(changes(snapshot(*screen.vga), snapshot(*other.vga)).empty());
}

// The vector and the portable run drawing agree on every colour pair, for
// every run length, and leave the bytes around the run alone.
TEST(CellRun, FastAndPortableAgree) {
    const auto font = ownFont();
    test::Screen a, b;
    scribble(*a.vga);
    scribble(*b.vga);
    uint8_t* planesA[4];
    uint8_t* planesB[4];
    for (int p = 0; p < 4; ++p) {
        planesA[p] = a.vga->planeMemoryForMarkedWrites(p);
        planesB[p] = b.vga->planeMemoryForMarkedWrites(p);
    }
    int pair = 0;
    for (size_t count = 1; count <= detail::MaxRunCells; ++count) {
        detail::CellRun run;
        run.font = font.data();
        run.count = count;
        for (size_t k = 0; k < count; ++k, pair = (pair + 1) & 255) {  // every (fg, bg) pair in turn
            run.foreground[k] = static_cast<uint8_t>(pair & 15);
            run.background[k] = static_cast<uint8_t>(pair >> 4);
            run.codes[k] = static_cast<uint8_t>((pair * 37 + static_cast<int>(count)) & 255);
        }
        const size_t row = 48 + (count - 1) % 24 * 16;
        detail::RunRows rows;
        for (int r = 0; r < GlyphRows; ++r) {
            // Every third run on rows out of order, as after moves of rows.
            const size_t y = count % 3 == 0 ? row + static_cast<size_t>((r * 7) % GlyphRows) : row + static_cast<size_t>(r);
            rows.at[r] = y * 80 + (80 - count) / 2;
        }
        rows.stacked = count % 3 != 0;
        detail::drawCellRunFast(planesA, rows, run);
        detail::drawCellRunPortable(planesB, rows, run);
        for (int p = 0; p < 4; ++p)
            ASSERT_EQ(a.vga->planeCopy(p), b.vga->planeCopy(p)) << "plane " << p << " count " << count;
    }
}

using FillRect = Fixture;

TEST_F(FillRect, CoversExactlyTheRectangle) {
    const Snapshot before = snapshot(*screen.vga);
    display.setPen(15, 6);  // colour 9: planes 0 and 3 ones, planes 1 and 2 zero
    display.fillRect(50, 3, 4, 7);
    const Snapshot after = snapshot(*screen.vga);
    for (int p = 0; p < 4; ++p) {
        for (int y = 48; y < 60; ++y) {
            for (int col = 1; col < 9; ++col) {
                const size_t at = static_cast<size_t>(y * 80 + col);
                const bool inside = y >= 50 && y < 57 && col >= 3 && col < 7;
                const uint8_t want = inside ? ((p == 0 || p == 3) ? 0xFF : 0x00) : before[static_cast<size_t>(p)][at];
                EXPECT_EQ(after[static_cast<size_t>(p)][at], want) << "plane " << p << " y " << y << " col " << col;
            }
        }
    }
    for (const auto& [p, offset] : changes(before, after)) {
        const size_t row = offset / 80, col = offset % 80;
        EXPECT_TRUE(row >= 50 && row < 57 && col >= 3 && col < 7) << "plane " << p << " offset " << offset;
    }
}

TEST_F(FillRect, ZeroSizeDrawsNothing) {
    const Snapshot before = snapshot(*screen.vga);
    display.setPen(15, 0);
    display.fillRect(10, 10, 0, 5);
    display.fillRect(10, 10, 5, 0);
    EXPECT_TRUE(changes(before, snapshot(*screen.vga)).empty());
}

using WholeRows = Fixture;

// fillRows paints whole rows in the colour's plane bits whatever the pen,
// and leaves the pen and every other row alone.
TEST_F(WholeRows, FillTakesTheColourInEveryPlane) {
    const Snapshot before = snapshot(*screen.vga);
    display.setPen(5, 1);
    display.fillRows(416, 16, 9);  // colour 9: planes 0 and 3 ones, planes 1 and 2 zero
    const Snapshot after = snapshot(*screen.vga);
    for (int p = 0; p < 4; ++p)
        for (size_t at = 0; at < pc::PlaneBytes; ++at) {
            const bool inside = at >= 416 * 80 && at < 432 * 80;
            const uint8_t want =
                inside ? ((p == 0 || p == 3) ? 0xFF : 0x00) : before[static_cast<size_t>(p)][at];
            ASSERT_EQ(after[static_cast<size_t>(p)][at], want) << "plane " << p << " offset " << at;
        }
    EXPECT_EQ(display.pen(), (Pen{5, 1}));
}

// moveRows copies whole rows up or down in every plane, also when the two
// ranges overlap as in a scroll, and touches no row outside the target.
// The moves follow one another on the same memory, each checked against
// flat planes moved with memmove, so that a move of rows already moved
// (the terminal's scroll, again and again) is covered too.
TEST_F(WholeRows, MoveCopiesRowsAlsoWhenTheyOverlap) {
    const struct {
        const char* what;
        int y, from, rows;
    } cases[] = {
        {"the terminal's scroll", 48, 64, 368},
        {"the terminal's scroll again", 48, 64, 368},
        {"down over itself", 64, 48, 368},
        {"apart", 0, 400, 10},
        {"one row up", 200, 201, 50},
        {"one row down", 201, 200, 50},
        {"just apart", 100, 110, 10},
        {"just overlapping", 100, 109, 10},
        {"onto itself", 300, 300, 20},
        {"into off-screen memory", 700, 40, 119},
        {"from off-screen memory", 20, 500, 300},
        {"the whole screen up", 0, 16, 464},
        {"the terminal's scroll once more", 48, 64, 368},
        {"past plane memory: nothing", 700, 0, 120},
    };
    Snapshot flat = snapshot(*screen.vga);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.y + c.rows) * 80 <= static_cast<int>(pc::PlaneBytes)) {
            for (auto& plane : flat)
                std::memmove(plane.data() + c.y * 80, plane.data() + c.from * 80, static_cast<size_t>(c.rows) * 80);
        }
        display.moveRows(c.y, c.from, c.rows);
        const auto differs = changes(flat, snapshot(*screen.vga));
        ASSERT_TRUE(differs.empty()) << "first at plane " << differs[0].first << " offset " << differs[0].second;
    }
}

}  // namespace
}  // namespace ui
