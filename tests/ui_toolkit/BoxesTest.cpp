/*
 * Checks the error box, the fixed frames and the OK/CANCEL panels by reading pixels and whole
 * plane snapshots back from the emulated screen. The error box waits for its key inside the call,
 * so each test queues its key script first and looks at the result afterwards, or from the poll
 * callback when the box must be seen while open. Snapshots taken before and after show whether the
 * screen was put back exactly.
 */
#include <gtest/gtest.h>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/Boxes.h"
#include "ui/ErrorBox.h"

namespace ui::test {
namespace {

TEST(ErrorBox, OnlyEnterClosesIt) {
    Toolkit tk;
    // The script holds keys that must not close the box, then Enter, then five more letters. Those
    // five are what must remain, which shows that reading stopped at Enter.
    tk.platform.key(Esc).keys("a ").key(F1).key(Tab).key(Enter).keys("after");
    tk.errorBox.showErrorBox(ErrorCode::BadFilename, false);
    // Every key up to Enter was read and discarded; nothing after it.
    EXPECT_EQ(tk.platform.scriptRemaining(), 5u);
    EXPECT_FALSE(tk.platform.keyboard().peek());
}

TEST(ErrorBox, ScreenUnderANonFatalBoxIsRestoredExactly) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    tk.pointer.initMouse(false);
    tk.pointer.setHotspotTable({});  // lets the pointer into the box area
    tk.platform.mouse().hostMoveTo(320, 250);
    tk.platform.mouse().deliverEvents();
    // The snapshot is taken after the pointer has moved, so anything the pointer drew must come
    // back along with the picture below it.
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    bool messageShown = false;
    // The message is gone once the call returns, so it has to be looked for during the wait. The
    // search covers columns 19 to 37, the width of nineteen characters, and one colour 12 pixel is
    // enough.
    tk.platform.onPoll = [&] {
        // The message is drawn in light red while the box waits.
        for (int y = 243; y < 259 && !messageShown; ++y)
            for (int x = 8 * 19; x < 8 * 38; ++x) messageShown = messageShown || pixelColour(tk.platform.vga(), x, y) == 12;
    };
    // The idle polls before Enter give the callback time to look while the box is open.
    tk.platform.idle(3).key(Enter);
    tk.errorBox.showErrorBox(ErrorCode::InvalidPath, false);
    EXPECT_TRUE(messageShown);
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
    EXPECT_TRUE(tk.pointer.pointerVisible());
}

TEST(ErrorBox, FatalBoxStaysOnTheScreen) {
    Toolkit tk;
    paintPattern(tk.platform.vga());
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.platform.key(Enter);
    tk.errorBox.showErrorBox(ErrorCode::InsufficientMemory, true);
    EXPECT_NE(PlaneSnapshot::of(tk.platform.vga()), before);
    // The frame's outer edge is blue, its middle line light blue.
    EXPECT_EQ(pixelColour(tk.platform.vga(), 141, 240), 1);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 142, 240), 9);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 143, 240), 1);
}

TEST(ErrorBox, WithoutASaveBlockTheAreaIsCleared) {
    Toolkit tk;
    // The empty last argument leaves these boxes nowhere to save the picture, and the error box is
    // built on them instead of on the toolkit's own.
    Boxes noBlock(tk.display, tk.pointer, {});
    ErrorBox box(tk.platform, tk.display, tk.pointer, noBlock);
    paintPattern(tk.platform.vga());
    tk.platform.key(Enter);
    box.showErrorBox(ErrorCode::BadFilename, false);
    // Two opposite corners and a point inside the area: columns 17 to 62, so x runs from 136 to
    // 503, and rows 176 to 303. Black there means the pattern was neither kept nor brought back.
    for (const auto& [x, y] : {std::pair{8 * 17, 176}, {8 * 62 + 7, 303}, {320, 240}}) {
        EXPECT_EQ(pixelColour(tk.platform.vga(), x, y), 0);
    }
}

TEST(ErrorBox, MessagesAreNineteenCharacters) {
    // The bound is written out, so a code above 6 is checked only if it is raised.
    for (int code = 0; code <= 6; ++code) {
        EXPECT_EQ(errorMessage(static_cast<ErrorCode>(code)).size(), ErrorMessageLength);
    }
    EXPECT_EQ(errorMessage(ErrorCode::InsufficientMemory), "Insufficient memory");
}

struct BevelCase {
    const char* name;
    int x, y, colour;
};

TEST(Frames, BevelledPageFrame) {
    Toolkit tk;
    drawPageFrame(tk.display);
    // The border is three pixels thick, coloured 1, 9, 1 from outside to inside: rows 56, 57 and
    // 58 at the top, with row 59 already interior. At the bottom the order is mirrored, 425 being
    // the outer row and 423 the inner.
    const BevelCase cases[] = {
        {"outer corner", 5, 56, 1},       {"middle line top", 100, 57, 9},
        {"inner line top", 100, 58, 1},   {"interior untouched", 100, 59, 0},
        {"outside untouched", 4, 100, 0}, {"right middle line", 633, 200, 9},
        {"bottom outer", 300, 425, 1},    {"bottom inner", 300, 423, 1},
        {"middle corner", 6, 57, 9},
    };
    for (const BevelCase& c : cases) {
        EXPECT_EQ(pixelColour(tk.platform.vga(), c.x, c.y), c.colour) << c.name;
    }
}

TEST(Frames, ThinFramesAreOnePixel) {
    Toolkit tk;
    drawStatusPanelFrame(tk.display);
    drawTitleFrame(tk.display);
    // Each pair reads a line pixel and the neighbour just inside, which must still be black.
    EXPECT_EQ(pixelColour(tk.platform.vga(), 343, 200), 7);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 344, 200), 0);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 300, 140), 14);
    EXPECT_EQ(pixelColour(tk.platform.vga(), 300, 141), 0);
}

TEST(ButtonPanel, ShownOnlyWithAMouse) {
    for (const bool mouse : {true, false}) {
        Toolkit tk(mouse);
        tk.pointer.initMouse(true);
        drawMenuHint(tk.display);
        const PlaneSnapshot hint = PlaneSnapshot::of(tk.platform.vga());
        tk.boxes.showOkCancelPanel();
        // With a mouse the panel must change the screen; without one not a single plane byte may
        // differ from the hint.
        EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()) == hint, !mouse);
        if (mouse) {
            EXPECT_EQ(pixelColour(tk.platform.vga(), 469, 460), 4);
            EXPECT_EQ(pixelColour(tk.platform.vga(), 470, 460), 12);
        }
        // This is called without a mouse as well, when no panel was drawn, and must then leave the
        // hint as it is.
        tk.boxes.closeButtonPanel();
        EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), hint);
        tk.boxes.showCancelPanel();
        if (mouse) {
            EXPECT_EQ(pixelColour(tk.platform.vga(), 533, 460), 4);
            // The panel with CANCEL alone starts further right, so the place where the wider panel
            // had its edge stays black.
            EXPECT_EQ(pixelColour(tk.platform.vga(), 469, 460), 0);
        }
        tk.boxes.closeButtonPanel();
        EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), hint);
    }
}

// The panel hotspots cover exactly the words the panels draw: OK at column
// 63, CANCEL at 69 (70 on the CANCEL-only panel), text row 452.
TEST(ButtonPanel, HotspotsCoverThePanelWords) {
    struct Case {
        const char* name;
        Hotspot spot;
        Hotspot expected;
    };
    // The edges are the text cells times eight: OK starts at 63 * 8 = 504 and ends two characters
    // later at 520, CANCEL runs from 69 * 8 = 552 over six characters to 600. Right and bottom lie
    // just past the word, 452 + 16 = 468.
    const Case cases[] = {
        {"ok", okHotspot(7), {452, 504, 468, 520, 7, 0}},
        {"cancel", cancelHotspot(8), {452, 552, 468, 600, 8, 0}},
        {"cancel only", cancelOnlyHotspot(9), {452, 560, 468, 608, 9, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.spot.top, c.expected.top) << c.name;
        EXPECT_EQ(c.spot.left, c.expected.left) << c.name;
        EXPECT_EQ(c.spot.bottom, c.expected.bottom) << c.name;
        EXPECT_EQ(c.spot.right, c.expected.right) << c.name;
        EXPECT_EQ(c.spot.step, c.expected.step) << c.name;
    }
}

}  // namespace
}  // namespace ui::test
