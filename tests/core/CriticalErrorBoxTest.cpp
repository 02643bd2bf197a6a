// The critical-error box as DOS meets it: a real DOS layer over a temporary
// drive whose folder reports a read-only file system, the program's handler
// on a real INT 24h vector, the toolkit drawing into a real VGA. The box
// shows the error's text; Retry repeats the call (which then works, the
// cause mended), Abort and Esc fail it with extended error 83.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "core/CriticalErrorBox.h"
#include "tests/support/TempDrive.h"
#include "tests/terminal/TerminalRig.h"
#include "tests/ui_toolkit/Toolkit.h"

namespace {

using core::criticalErrorText;
using terminal::test::readText;
using ui::test::Esc;
using ui::test::Left;
using ui::test::Right;

// Colour 12 (light red) is planes 2 and 3; colour 2 (green) is plane 1.
constexpr int LightRedPlane = 2;
constexpr int GreenPlane = 1;

TEST(CriticalErrorText, EveryCodeHasItsTextAndCodesAbove12AreAGeneralFailure) {
    const std::array<std::string_view, 13> texts = {
        "Disk is writeprotected", "Unknown diskunit",     "Drive not ready", "Unknown command",
        "CRC error in data",      "Bad data length",      "Seek error",      "Unknown media type",
        "Sector not found",       "Printer out of Paper", "Write fault",     "Read fault",
        "General failure",
    };
    for (uint8_t code = 0; code < texts.size(); ++code) {
        const std::string_view text = criticalErrorText(code);
        EXPECT_EQ(text.size(), 22u) << int(code);
        EXPECT_EQ(text.substr(0, texts[code].size()), texts[code]) << int(code);
        EXPECT_EQ(text.find_first_not_of(' ', texts[code].size()), std::string_view::npos)
            << int(code);
    }
    for (int code : {13, 0x20, 0xFF}) {
        EXPECT_EQ(criticalErrorText(static_cast<uint8_t>(code)), "General failure       ") << code;
    }
}

struct AnswerCase {
    const char* name;
    std::vector<pc::KeyEntry> keys;
    bool click;       // a left click on the word at clickColumn instead of keys
    int clickColumn;  // text column
    bool retried;     // the write is repeated and succeeds
};

class CriticalBoxBase : public testing::Test {
protected:
    CriticalBoxBase() {
        std::filesystem::create_directories(drive.dir / "OUT");
        ui.terminalLive.set(true);
        ui.pointer.initMouse(false);
        box.install(drive.cpu);
    }
    ~CriticalBoxBase() override { box.restore(drive.cpu); }

    kavro::test::TempDrive drive{"kavro-critical"};
    ui::test::Toolkit ui;
    core::CriticalErrorBox box{ui.bundle};
};

class CriticalBox : public CriticalBoxBase, public testing::WithParamInterface<AnswerCase> {};

TEST_P(CriticalBox, AWriteToAReadOnlyFolderAsksAndTheAnswerDecidesTheCall) {
    const AnswerCase& c = GetParam();
    // Something on the screen that the box must give back (compared with
    // the pointer hidden).
    ui.pointer.hidePointer();
    ui.display.setPen(ui::White, 0);
    const std::string under(46, 'x');
    for (int y = 176; y < 304; y += 16) {
        ui.display.drawText(y, 17, reinterpret_cast<const uint8_t*>(under.data()), under.size());
    }
    const std::vector<uint8_t> before = ui.platform.vga().planeCopy(0, 0, 80 * 480);

    // One failing call: the folder is read-only once, then mended.
    drive.dos->injectFault(drive.dir / "OUT", pc::InjectedFault::ReadOnlyFileSystem, 1);
    if (c.click) {
        ui.platform.idle(5).clickAt(8 * c.clickColumn + 8, 275 + 8);
    } else {
        for (const pc::KeyEntry& k : c.keys) ui.platform.key(k);
    }
    std::string shownText, shownRetry, shownAbort;
    bool liveWhileShown = true;
    ui.platform.onPoll = [&] {
        if (shownText.empty()) {
            shownText = readText(ui.platform.vga(), 243, 19, 22, LightRedPlane);
            shownRetry = readText(ui.platform.vga(), 275, 20, 5, GreenPlane);
            shownAbort = readText(ui.platform.vga(), 275, 28, 5, GreenPlane);
            liveWhileShown = ui.terminalLive.live();
        }
    };
    const auto created = drive.dos->create("C:\\OUT\\LOG.TXT");

    EXPECT_EQ(shownText, "Disk is writeprotected");
    EXPECT_EQ(shownRetry, "Retry");
    EXPECT_EQ(shownAbort, "Abort");
    EXPECT_FALSE(liveWhileShown);
    EXPECT_TRUE(ui.terminalLive.live());
    EXPECT_FALSE(ui.platform.starved());
    if (c.retried) {
        EXPECT_TRUE(created.ok());
        EXPECT_TRUE(std::filesystem::exists(drive.dir / "OUT" / "LOG.TXT"));
    } else {
        EXPECT_FALSE(created.ok());
        EXPECT_EQ(static_cast<int>(created.error), 83);
        EXPECT_FALSE(std::filesystem::exists(drive.dir / "OUT" / "LOG.TXT"));
    }
    // The screen under the box is back as it was (the pointer, which the
    // chooser may have left shown, aside).
    ui.pointer.hidePointer();
    const std::vector<uint8_t> after = ui.platform.vga().planeCopy(0, 0, 80 * 480);
    const auto differs = std::mismatch(before.begin(), before.end(), after.begin());
    EXPECT_TRUE(differs.first == before.end())
        << "first change at row " << (differs.first - before.begin()) / 80 << " byte "
        << (differs.first - before.begin()) % 80;
}

const pc::KeyEntry Enter = ui::test::Enter;
const pc::KeyEntry r = ui::test::ch('r');
const pc::KeyEntry R = ui::test::ch('R');
const pc::KeyEntry a = ui::test::ch('a');
const pc::KeyEntry A = ui::test::ch('A');

INSTANTIATE_TEST_SUITE_P(
    Answers, CriticalBox,
    testing::Values(AnswerCase{"EnterOnRetryPreselected", {Enter}, false, 0, true},
                    AnswerCase{"LowerR", {r}, false, 0, true},
                    AnswerCase{"UpperR", {R}, false, 0, true},
                    AnswerCase{"LowerA", {a}, false, 0, false},
                    AnswerCase{"UpperA", {A}, false, 0, false},
                    AnswerCase{"Esc", {Esc}, false, 0, false},
                    AnswerCase{"RightThenEnter", {Right, Enter}, false, 0, false},
                    AnswerCase{"RightLeftThenEnter", {Right, Left, Enter}, false, 0, true},
                    AnswerCase{"ClickOnAbort", {}, true, 28, false},
                    AnswerCase{"ClickOnRetry", {}, true, 20, true}),
    [](const testing::TestParamInfo<AnswerCase>& p) { return std::string(p.param.name); });

// Without the program's handler (before start-up, after shutdown) the call
// fails at once and nothing is drawn.
TEST_F(CriticalBoxBase, RestoredVectorLeavesTheCallToFailWithoutABox) {
    box.restore(drive.cpu);
    drive.dos->injectFault(drive.dir / "OUT", pc::InjectedFault::ReadOnlyFileSystem, 1);
    const auto created = drive.dos->create("C:\\OUT\\LOG.TXT");
    EXPECT_FALSE(created.ok());
    EXPECT_EQ(static_cast<int>(created.error), 83);
    EXPECT_EQ(ui.platform.polls(), 0u);
}

}  // namespace
