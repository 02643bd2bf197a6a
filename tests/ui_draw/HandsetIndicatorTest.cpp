// The log-activity indicator: what each step draws and where it goes next.

#include <gtest/gtest.h>

#include <algorithm>

#include "Planes.h"
#include "ui/HandsetIndicator.h"
#include "ui/Pictures.h"

namespace ui {
namespace {

// Checks the indicator by reading the planes back after each step and naming what its cell shows:
// one of two icons or black. The step table tries each state with hold on and off; the next test
// chains steps and redraws on one indicator, where each call depends on the state the last one
// left. The remaining tests check what this rests on: pictures that share the cell leave it black,
// and the two icons differ.
enum class Shown : uint8_t { Black, IconA, IconB };

// What the 16 x 10 cell at (2, 7) shows.
Shown shown(const pc::Vga& vga) {
    auto matches = [&](PictureId id) {
        const Picture pic = picture(id);
        for (int p = 0; p < 4; ++p) {
            // The cell is 2 bytes wide, so row 3, byte 1 compares plane offset (2 + 3) * 80 + 7 +
            // 1 = 408 with image byte 7.
            const auto image = pic.planeImage(p);
            for (int r = 0; r < 10; ++r)
                for (int b = 0; b < 2; ++b)
                    if (vga.plane(p)[(2 + r) * 80 + 7 + b] != image[static_cast<size_t>(r * 2 + b)]) return false;
        }
        return true;
    };
    if (matches(PictureId::HandsetA)) return Shown::IconA;
    if (matches(PictureId::HandsetB)) return Shown::IconB;
    for (int p = 0; p < 4; ++p)
        for (int r = 0; r < 10; ++r)
            if (vga.plane(p)[(2 + r) * 80 + 7] != 0 || vga.plane(p)[(2 + r) * 80 + 8] != 0) {
                // The failure is recorded here; Black is returned just because a value is needed.
                ADD_FAILURE() << "cell shows neither icon nor black";
                return Shown::Black;
            }
    return Shown::Black;
}

// The first two fields are set on the indicator; the last two are what one step has to draw and
// leave behind.
struct StepCase {
    HandsetState before;
    bool hold;
    Shown drawn;
    HandsetState after;
};

// The state before the step alone decides what is drawn. Hold affects only what follows: A without
// hold goes to B, A with hold stays A.
const StepCase Steps[] = {
    {HandsetState::Off, false, Shown::Black, HandsetState::Off},
    {HandsetState::Off, true, Shown::Black, HandsetState::Off},
    {HandsetState::A, false, Shown::IconA, HandsetState::B},
    {HandsetState::A, true, Shown::IconA, HandsetState::A},
    {HandsetState::B, false, Shown::IconB, HandsetState::A},
    {HandsetState::B, true, Shown::IconB, HandsetState::B},
};

TEST(HandsetIndicator, StepTable) {
    for (const StepCase& c : Steps) {
        SCOPED_TRACE(testing::Message() << "state " << int(c.before) << " hold " << c.hold);
        test::Screen screen;
        Display display(*screen.vga);
        // Colour 13 fills rows 0 to 15 of byte columns 6 to 9, the cell and a border around it, so
        // a step that draws nothing is noticed even when black is expected.
        for (int y = 0; y < 16; ++y)
            for (int col = 6; col < 10; ++col) screen.paintByte(y, col, 13);
        HandsetIndicator indicator;
        indicator.setState(c.before);
        indicator.setHold(c.hold);
        display.setPen(3, 0);  // a pen left behind must not matter
        indicator.stepHandsetIndicator(display);
        EXPECT_EQ(shown(*screen.vga), c.drawn);
        EXPECT_EQ(indicator.state(), c.after);
        // The neighbours of the cell keep their colour.
        EXPECT_EQ(screen.colourAt(6 * 8 + 7, 5), 13);
        // The cell covers pixels 56 to 71 of rows 2 to 11. The four probes, x = 55 and 72 and rows
        // 1 and 12, lie just outside its edges.
        EXPECT_EQ(screen.colourAt(9 * 8, 5), 13);
        EXPECT_EQ(screen.colourAt(60, 1), 13);
        EXPECT_EQ(screen.colourAt(60, 12), 13);
    }
}

TEST(HandsetIndicator, FlushesAlternateAndHeldRedrawsDoNotAdvance) {
    test::Screen screen;
    Display display(*screen.vga);
    HandsetIndicator indicator;
    indicator.setState(HandsetState::A);
    indicator.stepHandsetIndicator(display);
    EXPECT_EQ(shown(*screen.vga), Shown::IconA);
    // The step before drew A and moved on to B, so the redraw shows B. It leaves the state at B,
    // which is why the next step draws B once more before A returns.
    indicator.redrawHeld(display);
    EXPECT_EQ(shown(*screen.vga), Shown::IconB);
    EXPECT_EQ(indicator.state(), HandsetState::B);
    // The redraw must not leave hold switched on, or the steps below would stop alternating.
    EXPECT_FALSE(indicator.held());
    indicator.stepHandsetIndicator(display);
    EXPECT_EQ(shown(*screen.vga), Shown::IconB);
    indicator.stepHandsetIndicator(display);
    EXPECT_EQ(shown(*screen.vga), Shown::IconA);
    // Setting Off breaks the alternation at whatever point it is, and the next step blanks the
    // cell.
    indicator.setState(HandsetState::Off);
    indicator.stepHandsetIndicator(display);
    EXPECT_EQ(shown(*screen.vga), Shown::Black);
}

// The pictures drawn under the indicator leave its cell black, so that
// clearing it (no log open) takes nothing away from them.
TEST(HandsetIndicator, PicturesUnderTheCellLeaveItFree) {
    const struct {
        PictureId id;
        int col;  // where the picture's left edge is drawn
    } under[] = {
        {PictureId::IdleTelephone, 6},   {PictureId::MascotHandOnPhone, 1}, {PictureId::MascotOnPhone, 1},
        {PictureId::MascotTransfer1, 1}, {PictureId::MascotTransfer2, 1},   {PictureId::MascotTransfer3, 1},
    };
    for (const auto& u : under) {
        test::Screen screen;
        Display display(*screen.vga);
        // From column 6 the cell lies over bytes 1 and 2 of the picture; from column 1 it lies
        // over bytes 6 and 7, the last two of a 64-pixel mascot.
        display.drawPicture(0, u.col, picture(u.id));
        EXPECT_EQ(shown(*screen.vga), Shown::Black) << static_cast<int>(u.id);
    }
}

TEST(HandsetIndicator, IconsDiffer) {
    const auto a = picture(PictureId::HandsetA).bytes();
    const auto b = picture(PictureId::HandsetB).bytes();
    // shown tries HandsetA first, so with equal icons it would report B as A.
    EXPECT_FALSE(std::equal(a.begin(), a.end(), b.begin(), b.end()));
}

}  // namespace
}  // namespace ui
