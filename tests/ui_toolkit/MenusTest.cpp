/*
 * Runs the main menu, its second-line menus and the main frame against scripted keys and mouse
 * actions, then checks which actions ran and what is left on the screen. The whole script is
 * queued before openMainMenu is called, because that call returns only when the menu has closed.
 * Chosen functions reach RecordingActions, whose log is compared as text. Tests that compare whole
 * screens build the fixture without a mouse, so that no pointer pixels take part.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"
#include "ui/Menus.h"

namespace ui::test {
namespace {

// Each call adds one token ending in a semicolon, so comparing the log also catches a wrong order
// or a repeated call. An empty log means that no function was reached.
class RecordingActions final : public MenuActions {
public:
    std::string log;
    void openPhoneBook() override { log += "dial;"; }
    void openTerminalMenu() override { log += "terminal;"; }
    void openScrollBack() override { log += "back;"; }
    void openSetupPage(SetupPage page) override {
        // The page is logged as its enum number: the hot letter 'g' on the setup menu gives
        // "setup4;".
        log += "setup" + std::to_string(static_cast<int>(page)) + ";";
    }
    void runShell() override { log += "shell;"; }
    void shutdown() override { log += "exit;"; }
};

// Counts the status draws and supplies the badge state, which a test can change between two draws
// of the frame.
class StubFrameParts final : public FrameParts {
public:
    int statusDraws = 0;
    bool badge = false;
    void drawSerialStatus() override { ++statusDraws; }
    bool hostBadgeOn() const override { return badge; }
};

// Members are constructed in the order they are declared. The frame and the menus are built from
// the members above them and must stay below those.
struct MenuFixture {
    Toolkit tk;
    RecordingActions actions;
    StubFrameParts parts;
    HandsetIndicator handset;
    MainFrame frame{tk.display, tk.pointer, handset, parts};
    Menus menus{tk.display, tk.pointer, tk.chooser, actions};

    explicit MenuFixture(bool mouse = true) : tk(mouse) {
        // The frame is drawn before the pointer starts, so the pixels the pointer saves beneath
        // itself already belong to the frame.
        frame.drawMainFrame();
        tk.pointer.initMouse(false);
    }
};

struct MenuCase {
    const char* name;
    std::vector<pc::KeyEntry> keys;
    const char* log;
};

TEST(MainMenu, KeysReachEveryFunction) {
    const MenuCase cases[] = {
        {"enter opens the phone book (starts on Dial)", {Enter}, "dial;"},
        {"right then enter", {Right, Enter}, "terminal;"},
        {"hot letter", {ch('b')}, "back;"},
        {"left wraps to eXit, then Exit", {Left, Enter, Enter}, "exit;"},
        {"X then J starts the shell", {ch('X'), ch('J')}, "shell;"},
        {"x then e exits, lower case", {ch('x'), ch('e')}, "exit;"},
        {"exit menu wraps too", {ch('x'), Left, Enter}, "shell;"},
        {"Cancel on the exit menu", {ch('x'), ch('c')}, ""},
        {"esc on the exit menu goes straight back", {ch('x'), Esc}, ""},
        {"esc on the bar", {Right, Esc}, ""},
        {"setup by hot letter then page", {ch('S'), ch('g')}, "setup4;"},
        {"setup page by arrows", {ch('s'), Left, Enter}, "setup5;"},
        {"esc on the setup menu", {ch('s'), Right, Esc}, ""},
    };
    // A new fixture for each case puts the bar back on its first word. For {Left, Enter, Enter},
    // Left wraps from Dial to eXit, the first Enter opens the exit menu on its first entry, and
    // the second Enter chooses Exit.
    for (const MenuCase& c : cases) {
        MenuFixture f;
        for (const pc::KeyEntry& k : c.keys) f.tk.platform.key(k);
        f.menus.openMainMenu();
        EXPECT_EQ(f.actions.log, c.log) << c.name;
        // A menu that returned too early would leave keys in the script, and one that wanted more
        // input would be starved. Together the two checks pin down how many keys each path takes.
        EXPECT_TRUE(f.tk.platform.scriptDone()) << c.name;
        EXPECT_FALSE(f.tk.platform.starved()) << c.name;
        // Neither a waiting cancel nor the right-click setting may outlive the menu, or it would
        // affect the next screen that uses the pointer.
        EXPECT_FALSE(f.tk.pointer.cancelPending()) << c.name;
        EXPECT_FALSE(f.tk.pointer.rightClickCancels()) << c.name;
    }
}

TEST(MainMenu, ClosingLeavesTheFrameAsItWas) {
    const std::vector<std::vector<pc::KeyEntry>> scripts = {
        {Esc}, {ch('x'), Esc}, {ch('x'), ch('c')}, {ch('s'), Esc}, {ch('s'), ch('c')}, {ch('d')}};
    // The scripts leave by Esc, by Cancel, and by choosing a function from the bar, since each way
    // out has to erase what the menu drew.
    for (const auto& script : scripts) {
        MenuFixture f(false);
        const PlaneSnapshot before = PlaneSnapshot::of(f.tk.platform.vga());
        for (const pc::KeyEntry& k : script) f.tk.platform.key(k);
        f.menus.openMainMenu();
        EXPECT_EQ(PlaneSnapshot::of(f.tk.platform.vga()), before) << f.actions.log;
    }
}

TEST(MainMenu, PressOnABarWordSelectsItAtOnce) {
    MenuFixture f;
    pc::Mouse& mouse = f.tk.platform.mouse();
    mouse.hostMoveTo(220, 445);  // "Setup"
    mouse.hostButton(pc::MouseButton::Left, true);
    // The press is taken before the menu runs. Column 220 lies in the Setup word, 208 to 248, and
    // row 445 in the bar, 440 to 456.
    ASSERT_TRUE(f.menus.pressOnMenuBar());
    // Still held when the chooser polls; then a click on "Protocol".
    f.tk.platform.idle(2).release(pc::MouseButton::Left).clickAt(8 * 47, 465);
    // The later click at column 8 * 47 = 376, row 465, falls in the fifth setup word, 368 to 432,
    // hence "setup5;".
    f.menus.openMainMenu();
    EXPECT_EQ(f.actions.log, "setup5;");
}

TEST(MainMenu, PressOutsideTheBarWordsIsNoHit) {
    MenuFixture f;
    // The row is right, but column 400 lies beyond the last bar word, which ends at 304.
    f.tk.platform.mouse().hostMoveTo(400, 445);
    f.tk.platform.mouse().hostButton(pc::MouseButton::Left, true);
    EXPECT_FALSE(f.menus.pressOnMenuBar());
    // A miss must leave no click behind for a later dispatch to pick up.
    EXPECT_FALSE(f.tk.pointer.pendingClick());
}

TEST(MainMenu, ClickOnABarWordWhileTheMenuRuns) {
    MenuFixture f;
    // Column 280 is in eXit, 272 to 304, and column 16 is in Exit, 8 to 40, one line lower. The
    // click overrides the word that Right had moved to.
    f.tk.platform.key(Right).clickAt(8 * 35, 445).clickAt(8 * 2, 465);  // eXit, then Exit
    f.menus.openMainMenu();
    EXPECT_EQ(f.actions.log, "exit;");
}

TEST(MainMenu, RightClickCancelsMenusAndBar) {
    // The click arrives on the bar alone, with the exit menu open, and with the setup menu open.
    // One right click has to close both levels in the last two cases, as the script holds no
    // further input.
    const std::vector<pc::KeyEntry> before[] = {{}, {ch('x')}, {ch('s')}};
    for (const auto& keys : before) {
        MenuFixture f;
        for (const pc::KeyEntry& k : keys) f.tk.platform.key(k);
        f.tk.platform.clickAt(300, 450, pc::MouseButton::Right);
        f.menus.openMainMenu();
        EXPECT_EQ(f.actions.log, "");
        EXPECT_FALSE(f.tk.pointer.cancelPending());
        EXPECT_FALSE(f.tk.platform.starved());
        // The pointer is back in the bar.
        EXPECT_GE(f.tk.platform.mouse().state().y, BarRangeTop);
    }
}

// Checks the tables against pixel columns written out by hand. A character is 8 pixels wide and 16
// high, so a four-letter word at column 8 ends at 40.
TEST(MenuHotspots, CoverEachWordOfTheMenus) {
    struct Case {
        HotspotTable table;
        int top;
        std::vector<std::pair<int, int>> columns;
    };
    const Case cases[] = {
        {MenuBarHotspots, 440, {{8, 40}, {64, 128}, {152, 184}, {208, 248}, {272, 304}}},
        {ExitMenuHotspots, 460, {{8, 40}, {64, 112}, {136, 192}}},
        {SetupMenuHotspots, 460, {{8, 112}, {136, 192}, {216, 264}, {288, 344}, {368, 432}}},
    };
    for (const Case& c : cases) {
        // This has to be an assertion that stops the test, because the loop below indexes columns
        // by the size of the table.
        ASSERT_EQ(c.table.size(), c.columns.size());
        for (size_t i = 0; i < c.table.size(); ++i) {
            EXPECT_EQ(c.table[i].top, c.top);
            EXPECT_EQ(c.table[i].bottom, c.top + 16);
            EXPECT_EQ(c.table[i].left, c.columns[i].first);
            EXPECT_EQ(c.table[i].right, c.columns[i].second);
            // Tags count from 1, in the order of the words.
            EXPECT_EQ(c.table[i].tag, i + 1);
        }
    }
}

// A menu of another subsystem built from the same pieces, with a word that
// has two highlighted letters and one without any.
constexpr std::array<ListItem, 3> OtherItems = {{{460, 1, 6}, {460, 10, 4}, {460, 17, 6}}};
constexpr std::array<std::string_view, 3> OtherWords = {"Hangup", "Chat", "Upload"};
// The fields are the word, counted from 1, its first lit letter, counted from 0, and the number of
// letters: {3, 0, 2} lights "Up" in Upload. Chat has no record and stays plain.
constexpr std::array<HotHighlight, 2> OtherHighlights = {{{1, 0, 1}, {3, 0, 2}}};
// Each word has a pair of keys, lower case then upper case, in word order. 'C' is in the second
// pair, so it chooses word 2.
constexpr std::array<uint8_t, 6> OtherKeys = {'h', 'H', 'c', 'C', 'u', 'U'};
constexpr std::array<Hotspot, 3> OtherHotspots = menuHotspots(OtherItems);
constexpr SecondLineMenu OtherMenu{BarItem::Terminal, OtherItems, OtherWords,
                                   OtherHighlights,  OtherKeys,  OtherHotspots};

TEST(SecondLineMenu, OtherMenusRunTheSameWay) {
    MenuFixture f(false);
    const PlaneSnapshot before = PlaneSnapshot::of(f.tk.platform.vga());
    uint16_t chosen = 0;
    // The hook runs at the start of a poll, before the scripted key is applied, so it sees the
    // open menu even if the first key ends it.
    f.tk.platform.onPoll = [&] {
        // While open: "Up" light magenta, "Chat" all magenta.
        const pc::Vga& vga = f.tk.platform.vga();
        int upLight = 0, chatLight = 0;
        for (int y = 460; y < 476; ++y) {
            // Upload starts at character column 17, so its first two letters cover pixels 136 to
            // 151.
            for (int x = 8 * 17; x < 8 * 19; ++x) upLight += pixelColour(vga, x, y) == 13;
            for (int x = 8 * 10; x < 8 * 14; ++x) chatLight += pixelColour(vga, x, y) == 13;
        }
        EXPECT_GT(upLight, 0);
        EXPECT_EQ(chatLight, 0);
    };
    f.tk.platform.key(ch('C'));
    chosen = f.menus.chooseInSecondLine(OtherMenu);
    // The hook expects an open menu and must be gone before the menu is closed.
    f.tk.platform.onPoll = nullptr;
    EXPECT_EQ(chosen, 2);
    // Closing is a separate call, and the screen is compared only after it.
    f.menus.closeSecondLineMenu(OtherMenu);
    EXPECT_EQ(PlaneSnapshot::of(f.tk.platform.vga()), before);
}

TEST(MainFrame, SeparatorsBarWordsAndParts) {
    MenuFixture f(false);
    const pc::Vga& vga = f.tk.platform.vga();
    // The left edge, the middle and the right edge show that the separators span the full width.
    for (int x : {0, 319, 639}) {
        EXPECT_EQ(pixelColour(vga, x, UpperSeparatorRow), 2);
        EXPECT_EQ(pixelColour(vga, x, LowerSeparatorRow), 2);
    }
    EXPECT_EQ(f.parts.statusDraws, 1);
    // Hot letters light cyan, the other letters cyan: count both in "eXit".
    int cyan = 0, lightCyan = 0;
    for (int y = 440; y < 456; ++y) {
        // Character columns 34 to 37 are pixels 272 to 303, the same span as the eXit hotspot.
        for (int x = 8 * 34; x < 8 * 38; ++x) {
            const int c = pixelColour(vga, x, y);
            cyan += c == 3;
            lightCyan += c == 11;
        }
    }
    EXPECT_GT(cyan, 0);
    EXPECT_GT(lightCyan, 0);
    // Host badge only when on.
    EXPECT_EQ(pixelColour(vga, 8 * 56 + 4, 3 + 16) + pixelColour(vga, 8 * 58, 20), 0);
    f.parts.badge = true;
    // Changing the flag draws nothing by itself; the badge appears when the frame is drawn again.
    f.frame.drawMainFrame();
    bool any = false;
    for (int y = 3; y < 35; ++y)
        for (int x = 8 * 56; x < 8 * 64; ++x) any = any || pixelColour(vga, x, y) != 0;
    EXPECT_TRUE(any);
}

}  // namespace
}  // namespace ui::test
