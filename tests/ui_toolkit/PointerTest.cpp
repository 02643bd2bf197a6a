/*
 * Checks how the pointer is drawn, moved, confined and hidden, and how button presses become
 * clicks. Mouse movement reaches the picture when the mouse delivers its events, while hiding puts
 * back the pixels that were under the pointer. Clicks take two steps: pollClick matches a new
 * press against the hotspot table and keeps the hit pending, then dispatchClick hands it over
 * once. Many tests compare snapshots of all planes, so a single stray byte fails them.
 */
#include <gtest/gtest.h>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/PointerShape.h"

namespace ui::test {
namespace {

// Leading blanks are skipped and case is ignored, but the first word must be exactly the option:
// "/wx" and "extra /w" both fail.
TEST(PointerOption, OnlyTheWholeFirstWordCounts) {
    const std::pair<const char*, bool> cases[] = {
        {"/W", true},      {"/w", true},   {"  /w", true}, {"/W extra", true},
        {"extra /w", false}, {"/wx", false}, {"/", false},   {"", false},
        {"W", false},
    };
    for (const auto& [tail, expected] : cases) {
        EXPECT_EQ(pointerOffOption(tail), expected) << '"' << tail << '"';
    }
}

TEST(Pointer, IsDrawnAtTheStartPlaceAndHidingRestoresTheScreen) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    // The snapshot has to come before initMouse, which already draws the pointer.
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.initMouse(false);
    EXPECT_TRUE(tk.pointer.pointerVisible());
    EXPECT_EQ(pixelColour(tk.platform.vga(), InitialPointerX, InitialPointerY), 12);  // tip: outline
    // One pixel right of the tip and three below it lies the white inside of the arrow.
    EXPECT_EQ(pixelColour(tk.platform.vga(), InitialPointerX + 1, InitialPointerY + 3), 15);
    tk.pointer.hidePointer();
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
    tk.pointer.hidePointer();  // a second hide changes nothing
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

TEST(Pointer, FollowsTheMouseAndLeavesNothingBehind) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.initMouse(false);
    // The columns start at different bits of a byte: 13 at bit 5, 627 at bit 3 and 200 at bit 0,
    // so the shape is drawn at several shifts. Row 479 is the last one, where only the tip's row
    // fits.
    for (const auto& [x, y] : {std::pair{13, 440}, {627, 479}, {200, 436}}) {
        tk.platform.mouse().hostMoveTo(x, y);
        // hostMoveTo changes only the mouse position; delivering the events runs the handler that
        // redraws the pointer.
        tk.platform.mouse().deliverEvents();
        EXPECT_EQ(pixelColour(tk.platform.vga(), x, y), 12) << x << "," << y;
    }
    // Hidden, the pointer does not follow; shown again it appears where the mouse is.
    tk.pointer.hidePointer();
    tk.platform.mouse().hostMoveTo(300, 450);
    tk.platform.mouse().deliverEvents();
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
    // The mouse moved while the pointer was hidden, so showing it must use the current position
    // and not the one where it was hidden.
    tk.pointer.showPointer();
    EXPECT_EQ(pixelColour(tk.platform.vga(), 300, 450), 12);
    tk.pointer.hidePointer();
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

TEST(Pointer, InTheBottomRightCornerItStaysOnTheScreen) {
    Toolkit tk;
    pc::Vga& vga = tk.platform.vga();
    for (int p = 0; p < 4; ++p) {
        // Marks the memory just past the visible screen, 2000 bytes or 25 rows of 80, with a
        // different value in each plane. Pointer rows that run off the bottom would land there.
        vga.fillPlane(p, pc::VisiblePlaneBytes, 2000, static_cast<uint8_t>(0x5A + p));
    }
    tk.pointer.initMouse(false);
    tk.platform.mouse().hostMoveTo(639, 479);
    tk.platform.mouse().deliverEvents();
    // The move asked for column 639, but the range stops the pointer at PointerRangeMaxX.
    EXPECT_EQ(pixelColour(vga, PointerRangeMaxX, 479), 12);
    for (int p = 0; p < 4; ++p) {
        for (size_t i = 0; i < 2000; ++i) {
            // Stops at the first changed byte instead of reporting up to 8000 of them.
            ASSERT_EQ(vga.plane(p)[pc::VisiblePlaneBytes + i], 0x5A + p) << "plane " << p << " +" << i;
        }
    }
}

TEST(Pointer, AfterAModeSetTheOldScreenIsNotPutBack) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    tk.pointer.initMouse(false);
    tk.platform.vga().setMode(pc::VideoMode::Graphics640x480);  // clears the planes
    // Tells the pointer that the pixels it saved belong to a screen that is gone. Without this
    // call the next hide would write a patch of the old pattern onto the cleared screen.
    tk.pointer.screenReplaced();
    const PlaneSnapshot cleared = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.hidePointer();
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), cleared);
    // Showing the pointer again saves the new background, so the hide that follows leaves the
    // cleared screen intact.
    tk.pointer.showPointer();
    EXPECT_TRUE(tk.pointer.pointerVisible());
    EXPECT_EQ(pixelColour(tk.platform.vga(), InitialPointerX, InitialPointerY), 12);
    tk.pointer.hidePointer();
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), cleared);
}

TEST(Pointer, StaysInTheBarUntilADialogWidensTheRange) {
    Toolkit tk;
    tk.pointer.initMouse(false);
    // Both coordinates are out of range: 700 is pulled back to PointerRangeMaxX and row 100 down
    // to BarRangeTop.
    tk.platform.mouse().hostMoveTo(700, 100);
    EXPECT_EQ(tk.platform.mouse().state().y, BarRangeTop);
    EXPECT_EQ(tk.platform.mouse().state().x, PointerRangeMaxX);
    // The first four values are top, left, bottom and right. Installing this table opens up the
    // rows above the bar: row 100 can be reached even though the hotspot itself ends at 60.
    const std::array<Hotspot, 1> table = {{{50, 0, 60, 100, 1, 0}}};
    tk.pointer.setHotspotTable(table);
    tk.platform.mouse().hostMoveTo(100, 100);
    EXPECT_EQ(tk.platform.mouse().state().y, 100);
    // The pointer must really be drawn at row 100 first, or the check that nothing is left there
    // would prove nothing.
    tk.platform.mouse().deliverEvents();
    // Moves the mouse and redraws the pointer at once, with no further event delivery.
    tk.pointer.confinePointerToBar();
    EXPECT_EQ(tk.platform.mouse().state().y, BarRangeTop);
    // Redrawn at the bar, nothing left at the old place.
    EXPECT_EQ(pixelColour(tk.platform.vga(), 100, BarRangeTop), 12);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 100, 100), 0);
}

TEST(Pointer, PointerOffDrawsNothingButClicksWork) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.initMouse(true);
    // The off option wins over a later request to show the pointer.
    tk.pointer.showPointer();
    EXPECT_FALSE(tk.pointer.pointerVisible());
    const std::array<Hotspot, 1> table = {{{440, 0, 456, 100, 3, 0}}};
    tk.pointer.setHotspotTable(table);
    tk.platform.mouse().hostMoveTo(50, 445);
    tk.platform.mouse().hostButton(pc::MouseButton::Left, true);
    tk.platform.mouse().deliverEvents();
    EXPECT_TRUE(tk.pointer.pollClick());
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

// pressed means that a press is still uncounted when the poll comes. stillDown is read only in
// that case; otherwise the button is held anyway.
struct ClickCase {
    const char* name;
    bool pressed, stillDown;
    int x, y;
    bool clicked;
    bool pending;
};

TEST(PollClick, CountsEachPressOnceEvenWhenReleasedBeforeThePoll) {
    // The two areas overlap in columns 50 to 100 and rows 440 to 456, and the test point 60, 450
    // lies in both.
    const std::array<Hotspot, 2> table = {{{440, 0, 456, 100, 1, 0}, {440, 50, 470, 200, 2, 0}}};
    const ClickCase cases[] = {
        {"held press on a hotspot", true, true, 60, 450, true, true},
        {"press released before the poll", true, false, 60, 450, true, true},
        {"no press, button held from before", false, true, 60, 450, false, false},
        {"press outside every hotspot", true, true, 400, 450, false, false},
    };
    for (const ClickCase& c : cases) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        tk.pointer.setHotspotTable(table);
        pc::Mouse& mouse = tk.platform.mouse();
        mouse.hostMoveTo(c.x, c.y);
        // Reading the press data takes the press out of the count, which leaves a button that is
        // down with nothing new to report.
        if (!c.pressed) {
            mouse.hostButton(pc::MouseButton::Left, true);
            (void)mouse.pressData(0);  // that press was seen by an earlier poll
        } else {
            mouse.hostButton(pc::MouseButton::Left, true);
            if (!c.stillDown) mouse.hostButton(pc::MouseButton::Left, false);
        }
        // A click depends on the press count and not on the button level, so a quick press and
        // release between two polls is not lost.
        EXPECT_EQ(tk.pointer.pollClick(), c.clicked) << c.name;
        EXPECT_EQ(tk.pointer.pendingClick().has_value(), c.pending) << c.name;
        // The press is taken: the next poll sees no new click.
        EXPECT_FALSE(tk.pointer.pollClick()) << c.name;
    }
}

TEST(DispatchClick, FirstContainingRecordWinsAndTheClickIsConsumed) {
    Toolkit tk;
    tk.pointer.initMouse(false);
    const std::array<Hotspot, 2> table = {{{440, 0, 456, 100, 1, 0}, {440, 50, 470, 200, 2, 0}}};
    tk.pointer.setHotspotTable(table);
    tk.platform.mouse().hostMoveTo(60, 450);
    tk.platform.mouse().hostButton(pc::MouseButton::Left, true);
    ASSERT_TRUE(tk.pointer.pollClick());
    const std::optional<Hotspot> spot = tk.pointer.dispatchClick();
    ASSERT_TRUE(spot);
    // The point is inside both records, and the step of the first one comes back, so table order
    // decides.
    EXPECT_EQ(spot->step, 1);
    // The first dispatch cleared the pending click, so one press cannot act twice.
    EXPECT_FALSE(tk.pointer.dispatchClick());
}

// Callers need not ask whether a mouse exists: each call here returns quietly, reports no hit and
// leaves the screen alone.
TEST(Pointer, WithoutAMouseEverythingIsANoOp) {
    Toolkit tk(false);
    paintPattern(tk.platform.vga());
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.initMouse(false);
    EXPECT_FALSE(tk.pointer.mousePresent());
    tk.pointer.showPointer();
    tk.pointer.setRightClickCancels(true);
    EXPECT_FALSE(tk.pointer.pollClick());
    EXPECT_FALSE(tk.pointer.pressHit());
    EXPECT_FALSE(tk.pointer.cancelPending());
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

TEST(Pointer, RightClickPushesEscOnlyWhenTheDialogAsks) {
    for (const bool cancels : {false, true}) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        tk.pointer.setRightClickCancels(cancels);
        tk.platform.mouse().hostButton(pc::MouseButton::Right, true);
        // A right press is not a click, even when it cancels.
        EXPECT_FALSE(tk.pointer.pollClick());
        EXPECT_EQ(tk.pointer.cancelPending(), cancels);
        // The key is taken straight from the buffer, without a platform poll, so only the pointer
        // can have put it there.
        const std::optional<pc::KeyEntry> key = tk.platform.keyboard().take();
        EXPECT_EQ(key.has_value(), cancels);
        if (key) {
            EXPECT_EQ(*key, Esc);
        }
    }
}

}  // namespace
}  // namespace ui::test
