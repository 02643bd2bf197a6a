// Every drawing operation flags the pixel rows it writes, so a window that
// renders only the flagged rows shows what the planes hold: a frame kept
// from before the drawing and rendered again in the flagged rows equals a
// frame rendered whole.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "pc/Vga.h"
#include "ui/Boxes.h"
#include "ui/Display.h"

namespace {

// Runs each drawing operation on a fresh virtual VGA filled with a pattern. A frame rendered
// before the drawing is patched with the rows that takeChanged reports, then compared row by row
// with a frame rendered whole. The order matters: the flags raised by filling the planes must be
// taken before the drawing, or they would hide rows the drawing failed to flag.
TEST(ChangedRows, EveryDrawingOperationFlagsTheRowsItChanges) {
    struct Case {
        const char* what;
        std::function<void(ui::Display&)> draw;
    };
    const std::vector<Case> cases = {
        {"text", [](ui::Display& d) { d.drawText(100, 3, reinterpret_cast<const uint8_t*>("Hello"), 5); }},
        {"a character off the 16-row grid", [](ui::Display& d) { d.drawChar(7, 79, 'W'); }},
        {"a cell", [](ui::Display& d) { d.drawCell(300, 10, 'A', 14, 1); }},
        {"a run of cells",
         [](ui::Display& d) {
             const std::array<ui::CellInk, 3> cells{{{'a', 15, 4}, {'b', 2, 0}, {0xDB, 9, 9}}};
             d.drawCells(200, 0, cells.data(), cells.size());
         }},
        {"attribute cells on the last text row",
         [](ui::Display& d) {
             // Character and attribute alternate, so four bytes make the two cells passed as the
             // count. 0x1E is colour 14 on colour 1. Row 464 plus 16 ends exactly at the screen's
             // 480 rows.
             const std::array<uint8_t, 4> pairs{'x', 0x1E, 'y', 0x4F};
             d.drawAttributeCells(464, 70, pairs.data(), 2);
         }},
        {"whole rows filled", [](ui::Display& d) { d.fillRows(50, 3, 4); }},
        {"rows moved up", [](ui::Display& d) { d.moveRows(10, 300, 20); }},
        {"the terminal's scroll, twice",
         [](ui::Display& d) {
             // Both moves run before the flags are taken again, so flags from successive
             // operations have to add up.
             d.moveRows(48, 64, 368);
             d.moveRows(48, 64, 368);
         }},
        {"rows moved down over themselves", [](ui::Display& d) { d.moveRows(101, 100, 200); }},
        {"one byte column in the last row", [](ui::Display& d) { d.setPlaneBytes(479, 0, {0xFF, 0, 0xFF, 0}); }},
        {"a filled rectangle",
         [](ui::Display& d) {
             d.setPen(ui::Pen{0x0F, 0x05});
             d.fillRect(123, 5, 4, 9);
         }},
        {"a picture",
         [](ui::Display& d) {
             std::vector<uint8_t> saved(8 + 4 * 2 * 10);
             const auto picture = d.savePicture(300, 8, 2, 10, saved);
             // ASSERT leaves just this lambda; the test itself goes on to the checks after the
             // drawing.
             ASSERT_TRUE(picture);
             d.drawPicture(400, 60, *picture);
         }},
        {"a thin frame", [](ui::Display& d) { ui::drawThinFrame(d, ui::FrameRect{16, 300, 33, 90}, 14); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto vga = std::make_unique<pc::Vga>();
        vga->setMode(pc::VideoMode::Graphics640x480);
        // A pattern that differs from row to row, so moved rows change.
        for (int p = 0; p < 4; ++p) {
            std::vector<uint8_t> plane(pc::VisiblePlaneBytes);
            // The sum wraps at 256: in plane 0 the first bytes of rows 0, 1 and 2 are 0, 241 and
            // 226.
            for (size_t i = 0; i < plane.size(); ++i) plane[i] = static_cast<uint8_t>(i * static_cast<size_t>(p + 3) + i / 80);
            vga->writePlane(p, 0, plane);
        }
        ui::Display display(*vga);
        pc::FrameRows rows{};
        auto kept = std::make_unique<pc::IndexedFrame>();
        // Takes the flags left by the mode change and the plane writes, so that the next call
        // reports the drawing alone.
        ASSERT_TRUE(vga->takeChanged(rows));
        vga->render(*kept, false, rows);

        c.draw(display);
        ASSERT_TRUE(vga->takeChanged(rows)) << "the drawing changed nothing";
        size_t flagged = 0;
        for (const uint8_t row : rows) flagged += row ? 1 : 0;
        // Flagging the whole screen would pass the comparison below, so at least one row has to
        // stay unflagged.
        EXPECT_LT(flagged, 480u);
        vga->render(*kept, false, rows);
        auto whole = std::make_unique<pc::IndexedFrame>();
        vga->render(*whole, false);
        for (int y = 0; y < 480; ++y) {
            const auto at = static_cast<size_t>(y) * 640;
            EXPECT_TRUE(std::equal(kept->begin() + at, kept->begin() + at + 640, whole->begin() + at))
                << "pixel row " << y << " changed without being flagged";
        }
    }
}

}  // namespace
