#include <gtest/gtest.h>

#include <string>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"
#include "ui/Menus.h"

namespace ui::test {
namespace {

class RecordingActions final : public MenuActions {
public:
    std::string log;
    void openPhoneBook() override { log += "dial;"; }
    void openTerminalMenu() override { log += "terminal;"; }
    void openScrollBack() override { log += "back;"; }
    void openSetupPage(SetupPage page) override {
        log += "setup" + std::to_string(static_cast<int>(page)) + ";";
    }
    void runShell() override { log += "shell;"; }
    void shutdown() override { log += "exit;"; }
};

class StubFrameParts final : public FrameParts {
public:
    int statusDraws = 0;
    bool badge = false;
    void drawSerialStatus() override { ++statusDraws; }
    bool hostBadgeOn() const override { return badge; }
};

struct MenuFixture {
    Toolkit tk;
    RecordingActions actions;
    StubFrameParts parts;
    HandsetIndicator handset;
    MainFrame frame{tk.display, tk.pointer, handset, parts};
    Menus menus{tk.display, tk.pointer, tk.chooser, actions};

    explicit MenuFixture(bool mouse = true) : tk(mouse) {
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
    for (const MenuCase& c : cases) {
        MenuFixture f;
        for (const pc::KeyEntry& k : c.keys) f.tk.platform.key(k);
        f.menus.openMainMenu();
        EXPECT_EQ(f.actions.log, c.log) << c.name;
        EXPECT_TRUE(f.tk.platform.scriptDone()) << c.name;
        EXPECT_FALSE(f.tk.platform.starved()) << c.name;
        EXPECT_FALSE(f.tk.pointer.cancelPending()) << c.name;
        EXPECT_FALSE(f.tk.pointer.rightClickCancels()) << c.name;
    }
}

TEST(MainMenu, ClosingLeavesTheFrameAsItWas) {
    const std::vector<std::vector<pc::KeyEntry>> scripts = {
        {Esc}, {ch('x'), Esc}, {ch('x'), ch('c')}, {ch('s'), Esc}, {ch('s'), ch('c')}, {ch('d')}};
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
    ASSERT_TRUE(f.menus.pressOnMenuBar());
    // Still held when the chooser polls; then a click on "Protocol".
    f.tk.platform.idle(2).release(pc::MouseButton::Left).clickAt(8 * 47, 465);
    f.menus.openMainMenu();
    EXPECT_EQ(f.actions.log, "setup5;");
}

TEST(MainMenu, PressOutsideTheBarWordsIsNoHit) {
    MenuFixture f;
    f.tk.platform.mouse().hostMoveTo(400, 445);
    f.tk.platform.mouse().hostButton(pc::MouseButton::Left, true);
    EXPECT_FALSE(f.menus.pressOnMenuBar());
    EXPECT_FALSE(f.tk.pointer.pendingClick());
}

TEST(MainMenu, ClickOnABarWordWhileTheMenuRuns) {
    MenuFixture f;
    f.tk.platform.key(Right).clickAt(8 * 35, 445).clickAt(8 * 2, 465);  // eXit, then Exit
    f.menus.openMainMenu();
    EXPECT_EQ(f.actions.log, "exit;");
}

TEST(MainMenu, RightClickCancelsMenusAndBar) {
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

TEST(MainFrame, SeparatorsBarWordsAndParts) {
    MenuFixture f(false);
    const pc::Vga& vga = f.tk.platform.vga();
    for (int x : {0, 319, 639}) {
        EXPECT_EQ(pixelColour(vga, x, UpperSeparatorRow), 2);
        EXPECT_EQ(pixelColour(vga, x, LowerSeparatorRow), 2);
    }
    EXPECT_EQ(f.parts.statusDraws, 1);
    // Hot letters light cyan, the other letters cyan: count both in "eXit".
    int cyan = 0, lightCyan = 0;
    for (int y = 440; y < 456; ++y) {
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
    f.frame.drawMainFrame();
    bool any = false;
    for (int y = 3; y < 35; ++y)
        for (int x = 8 * 56; x < 8 * 64; ++x) any = any || pixelColour(vga, x, y) != 0;
    EXPECT_TRUE(any);
}

}  // namespace
}  // namespace ui::test
