// End-to-end runs of kavro: the title screen, the main frame and the
// toolkit's menus, driven by keys and mouse buttons in a headless window.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;

// A settings file with local echo on, so every key that reaches the
// terminal shows in its first row (pixel row 48), and no port: typed keys
// stay in the transmit queue.
void writeEchoConfig(const TempDir& dir) {
    config::ConfigRecord record;
    record.setOption(config::Field::LocalEcho, config::OptionOn);
    record.setPortAddress(0, 0);
    const auto bytes = record.bytes();
    dir.write("KAVRO.INI", std::string(bytes.begin(), bytes.end()));
}

RunResult runKavro(const TempDir& dir, const std::string& script,
                   std::vector<std::string> settings = {}, const std::vector<std::string>& arguments = {}) {
    writeEchoConfig(dir);
    settings.push_back("clock.mode=virtual");
    // Nothing on the line: no modem process.
    settings.push_back("com1.attach=none");
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings,
                                    arguments, std::chrono::seconds(90));
}

// Colour index of a pixel in a dumpplanes file (four 64 KB planes).
int dumpedPixel(const std::string& planes, int x, int y) {
    const size_t offset = static_cast<size_t>(y * 80 + x / 8);
    int colour = 0;
    for (size_t p = 0; p < 4; ++p) {
        const auto byte = static_cast<uint8_t>(planes.at(p * 65536 + offset));
        colour |= ((byte >> (7 - x % 8)) & 1) << p;
    }
    return colour;
}

void expectClean(const RunResult& r) {
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// Skips the title with "a" and proves the key never reached the terminal:
// the next typed key is echoed in the first column.
constexpr const char* SkipTitle = R"(
wait 500ms
key a
waittext 440 1 "Dial"
type "b"
waittext 48 0 "b"
)";

// The eXit menu is open once its words show in the second line.
constexpr const char* ExitMenuOpen = "waittext 460 17 \"Jump-OS\"\n";
constexpr const char* ExitMenuClosed = "waitgone 460 17 \"Jump-OS\"\n";
constexpr const char* SetupMenuOpen = "waittext 460 1 \"Communication\"\n";
constexpr const char* SetupMenuClosed = "waitgone 460 1 \"Communication\"\n";
constexpr const char* LeaveByExit = "key alt-x\nwaittext 460 17 \"Jump-OS\"\nkey e\nexit 0 timeout 10s\n";

TEST(MenuRun, TitleKeyIsConsumedAndExitLeavesTheProgram) {
    TempDir dir("kavro-e2e-ui");
    const RunResult r = runKavro(dir, std::string(SkipTitle) + LeaveByExit);
    expectClean(r);
}

TEST(MenuRun, ArrowsWrapAroundTheBar) {
    TempDir dir("kavro-e2e-ui");
    std::string script = SkipTitle;
    // Left from "Dial" wraps to "eXit".
    script += "key alt-m\nwait 50ms\nkey left\nkey enter\n";
    script += ExitMenuOpen;
    script += "key esc\n";
    script += ExitMenuClosed;
    // Left to "eXit", Right wraps to "Dial", three more to "Setup".
    script += "key alt-m\nwait 50ms\nkey left right right right right enter\n";
    script += SetupMenuOpen;
    // Right from "Protocol" wraps to "Communication"; Left back, then Esc.
    script += "key left right left\nkey esc\n";
    script += SetupMenuClosed;
    // Esc in a second-line menu goes straight back to the terminal.
    script += "type \"c\"\nwaittext 48 0 \"bc\"\n";
    script += LeaveByExit;
    expectClean(runKavro(dir, script));
}

TEST(MenuRun, HotLettersInEitherCase) {
    TempDir dir("kavro-e2e-ui");
    std::string script = SkipTitle;
    script += "key alt-m\nwait 50ms\ntype \"X\"\n";
    script += ExitMenuOpen;
    script += "type \"c\"\n";  // "Cancel"
    script += ExitMenuClosed;
    script += "key alt-m\nwait 50ms\ntype \"s\"\n";
    script += SetupMenuOpen;
    script += "key esc\n";
    script += SetupMenuClosed;
    script += "key alt-m\nwait 50ms\ntype \"x\"\n";
    script += ExitMenuOpen;
    script += "type \"E\"\nexit 0 timeout 10s\n";
    expectClean(runKavro(dir, script));
}

TEST(MenuRun, EscAndRightClickCancelTheMainMenu) {
    TempDir dir("kavro-e2e-ui");
    std::string script = SkipTitle;
    script += "key alt-m\nwait 50ms\nkey right\nkey esc\nwait 50ms\n";
    script += "type \"c\"\nwaittext 48 0 \"bc\"\n";
    script += "key alt-m\nwait 50ms\nmouse move 300 450\nmouse down right\nwait 50ms\nmouse up right\n";
    script += "wait 50ms\ntype \"d\"\nwaittext 48 0 \"bcd\"\n";
    // A right click cancels the second-line menus too.
    script += "key alt-s\n";
    script += SetupMenuOpen;
    script += "mouse down right\nwait 50ms\nmouse up right\n";
    script += SetupMenuClosed;
    script += LeaveByExit;
    expectClean(runKavro(dir, script));
}

TEST(MenuRun, ClicksOnBarAndMenuWords) {
    TempDir dir("kavro-e2e-ui");
    std::string script = SkipTitle;
    // A press on "Setup" opens the main menu on that word at once.
    script += "mouse move 220 445\nmouse down left\nwait 50ms\nmouse up left\n";
    script += SetupMenuOpen;
    script += "key esc\n";
    script += SetupMenuClosed;
    // A press on "eXit", then a click on "Exit".
    script += "mouse move 285 445\nmouse down left\nwait 50ms\nmouse up left\n";
    script += ExitMenuOpen;
    // The program ends while the button is still down.
    script += "mouse move 20 465\nmouse down left\nexit 0 timeout 10s\n";
    expectClean(runKavro(dir, script));
}

TEST(MenuRun, SlashWHidesThePointerButClicksStillWork) {
    struct Case {
        std::vector<std::string> arguments;
        int tipColour;  // the pointer starts at (400, 450), its tip light red
    };
    const Case cases[] = {{{}, 12}, {{"/w"}, 0}, {{"/W"}, 0}, {{"x", "/w"}, 12}};
    for (const Case& c : cases) {
        TempDir dir("kavro-e2e-ui");
        std::string script = SkipTitle;
        script += "dumpplanes start.planes\n";
        script += "mouse move 220 445\nmouse down left\nwait 50ms\nmouse up left\n";
        script += SetupMenuOpen;
        script += "key esc\n";
        script += SetupMenuClosed;
        script += LeaveByExit;
        expectClean(runKavro(dir, script, {}, c.arguments));
        EXPECT_EQ(dumpedPixel(dir.read("start.planes"), 400, 450), c.tipColour)
            << (c.arguments.empty() ? "" : c.arguments.back());
    }
}

TEST(MenuRun, WithoutAMouseTheKeysReachEverything) {
    TempDir dir("kavro-e2e-ui");
    std::string script = SkipTitle;
    // Button presses do nothing: the next key still goes to the terminal.
    script += "mouse move 220 445\nmouse down left\nwait 50ms\nmouse up left\n";
    script += "type \"c\"\nwaittext 48 0 \"bc\"\n";
    script += "key alt-s\n";
    script += SetupMenuOpen;
    script += "key esc\n";
    script += SetupMenuClosed;
    script += "key alt-m\nwait 50ms\nkey left enter\n";
    script += ExitMenuOpen;
    script += "key enter\nexit 0 timeout 10s\n";
    expectClean(runKavro(dir, script, {"mouse.installed=false"}));
}

}  // namespace
