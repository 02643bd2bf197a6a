/*
 * Checks how an item is picked from a list by keys and mouse, from the decision on a single key up
 * to whole runs of the chooser. A run takes its input from a script queued beforehand, and the
 * pointer's hit list, hotspots and flags must be set before it starts. The tests then look at the
 * outcome, the selected item, the chevrons on the screen and the click or cancel left pending for
 * the caller. The last ones plug in their own terminal to see what the chooser does between keys.
 */
#include <gtest/gtest.h>

#include <array>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/ChooserKeys.h"
#include "ui/Menus.h"
#include "ui/Pictures.h"

namespace ui::test {
namespace {

// The position of a letter here is the number of the item it chooses, counted from 1: B gives 3, S
// gives 4 and X gives 5.
constexpr std::span<const uint8_t> BarKeys{MenuBarHotKeys};

struct KeyCase {
    const char* name;
    pc::KeyEntry key;
    Orientation orientation;
    bool passPaging;
    // An empty decision means the key is ignored. For a hot key the second value is the item
    // number.
    ChooserKeyDecision expected;
};

TEST(ChooserKeys, EachKeyDoesWhatTheListAsks) {
    using A = ChooserKeyAction;
    const auto H = Orientation::Horizontal;
    const auto V = Orientation::Vertical;
    // The orientation decides which arrows move. With paging keys passed on, Up is still a move in
    // a column, but in a row, where it has no such use, it is handed back like Page Up.
    const KeyCase cases[] = {
        {"right moves on in a row", Right, H, false, {A::Next}},
        {"left moves back in a row", Left, H, false, {A::Previous}},
        {"grey right is the same key", GreyRight, H, false, {A::Next}},
        {"down is not a row key", Down, H, false, {}},
        {"down moves on in a column", Down, V, true, {A::Next}},
        {"up moves back in a column", Up, V, true, {A::Previous}},
        {"right is not a column key", Right, V, false, {}},
        {"page down handed back", PageDown, V, true, {A::PassPaging}},
        {"page up handed back", PageUp, H, true, {A::PassPaging}},
        {"home and end handed back", End, V, true, {A::PassPaging}},
        {"up handed back from a row", Up, H, true, {A::PassPaging}},
        {"paging keys ignored unless asked", PageDown, V, false, {}},
        {"enter chooses", Enter, H, false, {A::Choose}},
        {"esc cancels", Esc, V, true, {A::Cancel}},
        {"hot letter upper case", ch('S'), H, false, {A::HotKey, 4}},
        {"hot letter lower case", ch('s'), H, false, {A::HotKey, 4}},
        {"hot letter of the last item", ch('x'), H, false, {A::HotKey, 5}},
        {"other letters ignored", ch('q'), H, false, {}},
        {"function keys ignored", F1, H, true, {}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(decideChooserKey(c.key, c.orientation, c.passPaging, BarKeys), c.expected)
            << c.name;
    }
}

TEST(ChooserKeys, MovesWrapAround) {
    // Items count from 1, so the step after item 5 of 5 is 1 and the step before 1 is 5. A list of
    // one item stays where it is.
    EXPECT_EQ(nextItem(5, 5), 1);
    EXPECT_EQ(nextItem(2, 5), 3);
    EXPECT_EQ(previousItem(1, 5), 5);
    EXPECT_EQ(previousItem(3, 5), 2);
    EXPECT_EQ(nextItem(1, 1), 1);
}

// The chevrons of item i are drawn iff the cells beside it hold the pictures.
bool marked(const Toolkit& tk, const ListItem& item) {
    const Picture left = picture(PictureId::ChevronLeft);
    const pc::Vga& vga = tk.platform.vga();
    for (int p = 0; p < 4; ++p) {
        const auto image = left.planeImage(p);
        for (int r = 0; r < left.heightRows(); ++r) {
            // The chevron sits one column left of the word and two pixel rows below its top, one
            // byte per row. For an item at row 286, column 5, the first byte is 288 * 80 + 4 =
            // 23044. Only this left cell is compared, in all four planes.
            const size_t offset = static_cast<size_t>((item.row + 2 + r) * 80 + item.column - 1);
            if (vga.plane(p)[offset] != image[static_cast<size_t>(r)]) return false;
        }
    }
    return true;
}

struct RunCase {
    const char* name;
    Orientation orientation;
    bool passPaging;
    // Start and selected count from 1. The scan code is 0 unless a paging key ended the run.
    uint16_t start;
    std::vector<pc::KeyEntry> keys;
    ChooserOutcome outcome;
    uint16_t selected;
    uint8_t scanCode;
};

TEST(RunChooser, KeysOnTheMenuBar) {
    using O = ChooserOutcome;
    const auto H = Orientation::Horizontal;
    const auto V = Orientation::Vertical;
    // Keys that do not fit the orientation are read and dropped. In the Esc case the item goes 2,
    // 3, 4, 3, 4 and then returns to 2, the start value, whereas a paging key keeps the item
    // reached so far.
    const RunCase cases[] = {
        {"enter takes the start item", H, false, 1, {Enter}, O::Chosen, 1, 0},
        {"right then enter", H, false, 1, {Right, Enter}, O::Chosen, 2, 0},
        {"right wraps to the first", H, false, 5, {Right, Enter}, O::Chosen, 1, 0},
        {"left wraps to the last", H, false, 1, {Left, Enter}, O::Chosen, 5, 0},
        {"esc restores after moves", H, false, 2, {Right, Right, Left, Right, Esc}, O::Cancelled, 2, 0},
        {"hot letter chooses at once", H, false, 1, {ch('B')}, O::Chosen, 3, 0},
        {"hot letter either case", H, false, 1, {ch('b')}, O::Chosen, 3, 0},
        {"ignored keys change nothing", H, false, 2, {ch('q'), F1, Down, Tab, Enter}, O::Chosen, 2, 0},
        {"down in a column", V, false, 1, {Down, Down, Enter}, O::Chosen, 3, 0},
        {"up wraps in a column", V, false, 1, {Up, Enter}, O::Chosen, 5, 0},
        {"page down handed back", V, true, 3, {Right, PageDown}, O::PagingKey, 3, 0x51},
        {"paging keeps the moved item", V, true, 1, {Down, Home}, O::PagingKey, 2, 0x47},
        {"up in a column still moves", V, true, 2, {Up, Enter}, O::Chosen, 1, 0},
        {"up handed back from a row", H, true, 2, {Up}, O::PagingKey, 2, 0x48},
    };
    for (const RunCase& c : cases) {
        // A fresh toolkit for every case keeps chevrons, pending flags and unread keys of one run
        // out of the next.
        Toolkit tk;
        tk.pointer.initMouse(false);
        // Whether paging keys are handed back is state of the pointer object and not an argument
        // of the run, so it has to be set before the call.
        tk.pointer.setPassPagingKeys(c.passPaging);
        for (const pc::KeyEntry& k : c.keys) tk.platform.key(k);
        SelectionList list{c.start, MenuBarItems, MenuBarHotKeys};
        tk.pointer.setHitList(list.items);
        const ChooserResult result = tk.chooser.runChooser(list, c.orientation);
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(list.selected, c.selected) << c.name;
        EXPECT_EQ(result.scanCode, c.scanCode) << c.name;
        // Together these two show that the run read exactly the scripted keys: none was left over,
        // and it did not ask for another.
        EXPECT_TRUE(tk.platform.scriptDone()) << c.name;
        EXPECT_FALSE(tk.platform.starved()) << c.name;
        EXPECT_FALSE(tk.pointer.pointerVisible()) << c.name;
        for (uint16_t i = 1; i <= list.count(); ++i) {
            // Choosing or paging leaves the chevrons on the selected item and on no other;
            // cancelling takes them off every item.
            const bool expectMark = c.outcome != O::Cancelled && i == list.selected;
            EXPECT_EQ(marked(tk, MenuBarItems[i - 1u]), expectMark) << c.name << " item " << i;
        }
    }
}

TEST(RunChooser, ReturnsAtOnceWhileCancelPending) {
    Toolkit tk;
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    // A cancel already pending ends the run before it reads or draws anything: Enter stays in the
    // script, the selection stays 2 and the planes are unchanged.
    tk.pointer.setCancelPending(true);
    tk.platform.key(Enter);
    SelectionList list{2, MenuBarItems, MenuBarHotKeys};
    EXPECT_EQ(tk.chooser.runChooser(list, Orientation::Horizontal).outcome,
              ChooserOutcome::Cancelled);
    EXPECT_EQ(list.selected, 2);
    EXPECT_FALSE(tk.platform.scriptDone());
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

// Two choosers of one dialog side by side, as in a page's choice block:
// group A (two words) and group B (three words), one hit list for both.
constexpr std::array<ListItem, 5> BlockItems = {
    {{270, 5, 4}, {286, 5, 4}, {270, 15, 6}, {286, 15, 6}, {302, 15, 6}}};
constexpr StepId GroupA = 1, GroupB = 2;
// Each spot encloses the words of one group, with columns turned into pixels. Group A starts at 5
// * 8 = 40 and is four characters wide, so it ends at 72; its last word starts at row 286 and ends
// at 302. The step tells the dialog which group was clicked.
constexpr std::array<Hotspot, 2> BlockHotspots = {{
    {270, 40, 302, 72, GroupA, 0},
    {270, 120, 318, 168, GroupB, 0},
}};

// Sets up the mouse and both hotspots. The hit list is left to each test, because its offset
// depends on which group is running.
struct Block {
    Toolkit tk;
    Block() {
        tk.pointer.initMouse(false);
        tk.pointer.setHotspotTable(BlockHotspots);
    }
};

TEST(RunChooser, ClickOnItsOwnWordChoosesItAndStaysPending) {
    Block b;
    // This is x 44, y 290, which falls in the cells of the word at row 286, column 5.
    b.tk.platform.clickAt(8 * 5 + 4, 290);  // A's second word
    SelectionList groupA{1, std::span(BlockItems).first(2), {}};
    b.tk.pointer.setHitList(BlockItems, 0);
    EXPECT_EQ(b.tk.chooser.runChooser(groupA, Orientation::Vertical).outcome,
              ChooserOutcome::Chosen);
    EXPECT_EQ(groupA.selected, 2);
    EXPECT_TRUE(marked(b.tk, BlockItems[1]));
    // The run has used the click to choose the word but has not consumed it: the caller still gets
    // the hotspot and can go on at its step.
    const std::optional<Hotspot> spot = b.tk.pointer.dispatchClick();
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->step, GroupA);
}

TEST(RunChooser, ClickOnAnotherChoosersWordEndsWithTheStartValue) {
    struct Case {
        const char* name;
        uint16_t hitOffset;
        std::span<const ListItem> own;
        int clickX, clickY;
        StepId continuesAt;
    };
    const Case cases[] = {
        // B runs (its items follow A's in the hit list); the user clicks A.
        {"group after the first", 2, std::span(BlockItems).subspan(2), 8 * 5 + 4, 286, GroupA},
        // A runs; the user clicks B's third word, beyond A's count.
        {"word beyond the running list", 0, std::span(BlockItems).first(2), 8 * 15 + 8, 305,
         GroupB},
    };
    for (const Case& c : cases) {
        Block b;
        // Down first moves the running list to its second item, so the test can tell a return to
        // the start value from a selection that simply did not move.
        b.tk.platform.key(Down).clickAt(c.clickX, c.clickY);
        SelectionList own{1, c.own, {}};
        b.tk.pointer.setHitList(BlockItems, c.hitOffset);
        // The outcome is Chosen although the click hit a foreign word, and the selection goes back
        // to 1. The caller learns where to continue from the pending click, not from the outcome.
        EXPECT_EQ(b.tk.chooser.runChooser(own, Orientation::Vertical).outcome,
                  ChooserOutcome::Chosen)
            << c.name;
        EXPECT_EQ(own.selected, 1) << c.name;
        for (const ListItem& item : own.items) EXPECT_FALSE(marked(b.tk, item)) << c.name;
        const std::optional<Hotspot> spot = b.tk.pointer.dispatchClick();
        ASSERT_TRUE(spot) << c.name;
        EXPECT_EQ(spot->step, c.continuesAt) << c.name;
    }
}

TEST(RunChooser, ClicksOutsideEveryHotspotAreIgnored) {
    Block b;
    // The first click is far from both groups; the second is in B's columns but above its top row.
    // Down and Enter afterwards must work as if neither had happened.
    b.tk.platform.clickAt(600, 100).clickAt(8 * 15 + 8, 200).key(Down).key(Enter);
    SelectionList own{1, std::span(BlockItems).first(2), {}};
    b.tk.pointer.setHitList(BlockItems, 0);
    EXPECT_EQ(b.tk.chooser.runChooser(own, Orientation::Vertical).outcome,
              ChooserOutcome::Chosen);
    EXPECT_EQ(own.selected, 2);
    // An ignored click must not stay pending, or the caller would act on it after the choice.
    EXPECT_FALSE(b.tk.pointer.dispatchClick());
}

TEST(RunChooser, ClicksWorkWithoutADrawnPointer) {
    Toolkit tk;
    tk.pointer.initMouse(true);
    tk.pointer.setHotspotTable(MenuBarHotspots);
    // Pixel 160 is text column 20, inside the third item of the bar.
    tk.platform.clickAt(8 * 20, 445);  // "Back"
    SelectionList list{1, MenuBarItems, MenuBarHotKeys};
    tk.pointer.setHitList(list.items);
    EXPECT_EQ(tk.chooser.runChooser(list, Orientation::Horizontal).outcome,
              ChooserOutcome::Chosen);
    EXPECT_EQ(list.selected, 3);
    EXPECT_FALSE(tk.pointer.pointerVisible());
}

TEST(RunChooser, RightClickCancelsWhenTheDialogAsks) {
    for (const bool cancels : {true, false}) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        tk.pointer.setRightClickCancels(cancels);
        // Right moves to item 2 before the right click. If that click cancels, the run ends there
        // and the selection returns to 1; otherwise it is ignored and the later Enter chooses item
        // 2.
        tk.platform.key(Right).clickAt(300, 450, pc::MouseButton::Right).idle(3).key(Enter);
        SelectionList list{1, MenuBarItems, MenuBarHotKeys};
        const ChooserResult result = tk.chooser.runChooser(list, Orientation::Horizontal);
        EXPECT_EQ(result.outcome, cancels ? ChooserOutcome::Cancelled : ChooserOutcome::Chosen);
        EXPECT_EQ(list.selected, cancels ? 1 : 2);
        // The flag outlives the run, so that a chooser started next returns at once until it is
        // cleared.
        EXPECT_EQ(tk.pointer.cancelPending(), cancels);
    }
}

class CountingTerminal final : public TerminalKeepAlive {
public:
    int steps = 0;
    void keepTerminalRunning() override { ++steps; }
};

TEST(RunChooser, KeepsTheTerminalRunningOnlyWhileLive) {
    for (const bool live : {true, false}) {
        Toolkit tk;
        CountingTerminal terminal;
        tk.terminalLive.set(live);
        // A chooser of its own is built here so that the counting terminal is the one it calls.
        Chooser chooser(tk.platform, tk.display, tk.pointer, tk.terminalLive, terminal);
        tk.platform.idle(20).key(Enter);
        SelectionList list{1, MenuBarItems, MenuBarHotKeys};
        (void)chooser.runChooser(list, Orientation::Horizontal);
        if (live) {
            // Twenty idle polls must give at least twenty steps; the bound is not exact, since the
            // poll that delivers Enter may add one.
            EXPECT_GE(terminal.steps, 20);
        } else {
            EXPECT_EQ(terminal.steps, 0);
        }
        // Each poll names the ticks until anything shown changes by time:
        // the terminal's word while it is live (here the next tick), else
        // none for the rest of the day.
        ASSERT_GE(tk.platform.quiets.size(), 20u);
        for (const TestPlatform::Quiet& q : tk.platform.quiets) {
            EXPECT_EQ(q.ticks, live ? 1u : 0x1800B0u);
        }
    }
}

// A terminal that redraws the cells under the pointer at every step.
class DrawingTerminal final : public TerminalKeepAlive {
public:
    // Only a reference is kept, so the screen must outlive the terminal.
    explicit DrawingTerminal(pc::Vga& vga) : m_vga(vga) {}
    uint8_t value = 0;
    void keepTerminalRunning() override {
        // A new value at every step makes old contents recognisable. The block covers x 80 to 127
        // and y 96 to 119, which takes in the pointer's place at 100, 100.
        ++value;
        for (int y = 96; y < 120; ++y)
            for (int col = 10; col < 16; ++col) m_vga.plane(0)[static_cast<size_t>(y * 80 + col)] = value;
    }

private:
    pc::Vga& m_vga;
};

TEST(RunChooser, TerminalDrawingUnderThePointerIsNotUndone) {
    Toolkit tk;
    DrawingTerminal terminal(tk.platform.vga());
    tk.terminalLive.set(true);
    Chooser chooser(tk.platform, tk.display, tk.pointer, tk.terminalLive, terminal);
    tk.pointer.initMouse(false);
    // With an empty hotspot table the pointer is free to stand over the block.
    tk.pointer.setHotspotTable({});
    tk.platform.moveTo(100, 100).idle(5).key(Enter);
    SelectionList list{1, MenuBarItems, MenuBarHotKeys};
    (void)chooser.runChooser(list, Orientation::Horizontal);
    // The pointer has to be gone before the bytes are read, or its own pixels would be mistaken
    // for a difference. Every byte must then hold the value of the last step; an older one would
    // mean that hiding the pointer had put back cells saved before the terminal drew.
    ASSERT_FALSE(tk.pointer.pointerVisible());
    for (int y = 96; y < 120; ++y)
        for (int col = 10; col < 16; ++col)
            ASSERT_EQ(tk.platform.vga().plane(0)[static_cast<size_t>(y * 80 + col)], terminal.value) << y << "," << col;
}

}  // namespace
}  // namespace ui::test
