// The chat panes' rules as tables: received bytes and typed keys in, pane
// steps, positions and sent bytes out. And the printed form of the screen.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/ChatPanes.h"
#include "session/PrintScreen.h"
#include "terminal/TerminalScreen.h"

namespace {

using session::ChatPanes;
using session::PaneStep;
using Kind = session::PaneStep::Kind;

// Copies just the first count entries of the step array, so entries past the count never enter a
// comparison and a failure prints the steps that were really taken.
std::vector<PaneStep> stepsOf(const session::PaneSteps& s) {
    return {s.steps.begin(), s.steps.begin() + s.count};
}

// The steps belong to the tested byte alone, while row and column, both from zero, are the cursor
// after it. An empty step list means nothing is drawn or scrolled, though the cursor may still
// move, as with a carriage return.
struct RemoteCase {
    const char* name;
    std::string before;  // received first
    uint8_t byte;
    std::vector<PaneStep> steps;
    int row;
    int column;
};

class RemotePaneTest : public ::testing::TestWithParam<RemoteCase> {};

// The bytes in before set up the cursor and their steps are thrown away. The tested byte is fed
// inside the first expectation, so the row and column checks must come after it to see the new
// position.
TEST_P(RemotePaneTest, ShowsTheByte) {
    const RemoteCase& c = GetParam();
    ChatPanes panes;
    for (char b : c.before) (void)panes.remoteByte(static_cast<uint8_t>(b));
    EXPECT_EQ(stepsOf(panes.remoteByte(c.byte)), c.steps);
    EXPECT_EQ(panes.remoteRow(), c.row);
    EXPECT_EQ(panes.remoteColumn(), c.column);
}

const std::string FullRow(80, 'x');
// Fourteen carriage returns from row 0 put the cursor on row 14, column 0. That is the fifteenth
// and last row of the remote pane, so one more line end has to scroll instead of moving down.
const std::string FifteenLines = [] {
    std::string s;
    for (int i = 0; i < 14; ++i) s += "l\r";
    return s;
}();

// The wrap happens as column 79 is filled, not when the next byte comes: 79 characters leave the
// cursor at column 79, 'y' is drawn there and the cursor is at once at row 1, column 0. On row 14
// the same byte gives two steps, the draw first and then the scroll; the other order would move
// the old text before the glyph is placed.
INSTANTIATE_TEST_SUITE_P(
    Bytes, RemotePaneTest,
    ::testing::Values(
        RemoteCase{"Glyph", "ab", 'c', {{Kind::Draw, 0, 2, 'c'}}, 0, 3},
        RemoteCase{"CarriageReturnStartsALine", "ab", 0x0D, {}, 1, 0},
        RemoteCase{"LineFeedIsIgnored", "ab", 0x0A, {}, 0, 2},
        RemoteCase{"BellIsIgnored", "ab", 0x07, {}, 0, 2},
        RemoteCase{"BackspaceErases", "ab", 0x08, {{Kind::Draw, 0, 1, ' '}}, 0, 1},
        RemoteCase{"BackspaceAtColumnZeroDoesNothing", "ab\r", 0x08, {}, 1, 0},
        RemoteCase{"EscapeIsShownRaw", "", 0x1B, {{Kind::Draw, 0, 0, 0x1B}}, 0, 1},
        RemoteCase{"OtherControlsAreShown", "", 0x01, {{Kind::Draw, 0, 0, 0x01}}, 0, 1},
        RemoteCase{"EightiethCharacterWraps",
                   FullRow.substr(0, 79),
                   'y',
                   {{Kind::Draw, 0, 79, 'y'}},
                   1,
                   0},
        RemoteCase{"LastRowScrolls", FifteenLines, 0x0D, {{Kind::Scroll, 14, 0, ' '}}, 14, 0},
        RemoteCase{"WrapOnLastRowScrolls",
                   FifteenLines + FullRow.substr(0, 79),
                   'y',
                   {{Kind::Draw, 14, 79, 'y'}, {Kind::Scroll, 14, 0, ' '}},
                   14,
                   0}),
    [](const auto& param) { return std::string(param.param.name); });

// A key has two results checked apart: the byte for the line in send, empty when nothing goes out,
// and the steps for the pane. Backspace at column 0 shows why, since it sends 08h but draws
// nothing.
struct LocalCase {
    const char* name;
    std::string before;  // typed first
    pc::KeyEntry key;
    bool exit;
    std::optional<uint8_t> send;
    std::vector<PaneStep> steps;
    int row;
    int column;
};

class LocalPaneTest : public ::testing::TestWithParam<LocalCase> {};

TEST_P(LocalPaneTest, TypesTheKey) {
    const LocalCase& c = GetParam();
    ChatPanes panes;
    // Every setup character gets the same scan code, 10h, even the carriage returns in SevenLines.
    // Those rows therefore depend on Enter being recognised by its character 0Dh and not by scan
    // code 1Ch.
    for (char b : c.before) (void)panes.localKey({static_cast<uint8_t>(b), 0x10});
    const session::KeyOutcome outcome = panes.localKey(c.key);
    EXPECT_EQ(outcome.exit, c.exit);
    EXPECT_EQ(outcome.send, c.send);
    EXPECT_EQ(stepsOf(outcome.pane), c.steps);
    EXPECT_EQ(panes.localRow(), c.row);
    EXPECT_EQ(panes.localColumn(), c.column);
}

// Six returns take the cursor from row 0 to row 6, the last of the local pane's seven rows, with
// the column back at 0.
const std::string SevenLines = "a\ra\ra\ra\ra\ra\r";

// Unlike the remote pane, typed control characters other than Enter, Backspace and Esc are neither
// shown nor sent. Ctrl-Enter arrives as 0Ah but goes out as 0Dh, and a wrap at column 79 sends
// just the typed character, with no line end added for the far side.
INSTANTIATE_TEST_SUITE_P(
    Keys, LocalPaneTest,
    ::testing::Values(
        LocalCase{"Character", "hi", {'!', 0x02}, false, '!', {{Kind::Draw, 0, 2, '!'}}, 0, 3},
        LocalCase{"EnterSendsOneCarriageReturn", "hi", {0x0D, 0x1C}, false, 0x0D, {}, 1, 0},
        LocalCase{"CtrlEnterIsEnterToo", "hi", {0x0A, 0x1C}, false, 0x0D, {}, 1, 0},
        LocalCase{"BackspaceSendsAndErases",
                  "hi",
                  {0x08, 0x0E},
                  false,
                  0x08,
                  {{Kind::Draw, 0, 1, ' '}},
                  0,
                  1},
        LocalCase{"BackspaceAtColumnZeroStillSends", "", {0x08, 0x0E}, false, 0x08, {}, 0, 0},
        LocalCase{"EscLeaves", "hi", {0x1B, 0x01}, true, std::nullopt, {}, 0, 2},
        LocalCase{"OtherControlsAreIgnored", "hi", {0x09, 0x0F}, false, std::nullopt, {}, 0, 2},
        LocalCase{
            "KeysWithoutCharacterAreIgnored", "hi", {0x00, 0x48}, false, std::nullopt, {}, 0, 2},
        LocalCase{"GreyKeysAreIgnored", "hi", {0xE0, 0x4B}, false, std::nullopt, {}, 0, 2},
        LocalCase{"EightiethCharacterWrapsWithoutSendingMore",
                  std::string(79, 'x'),
                  {'y', 0x15},
                  false,
                  'y',
                  {{Kind::Draw, 0, 79, 'y'}},
                  1,
                  0},
        LocalCase{"EnterOnLastRowScrolls",
                  SevenLines,
                  {0x0D, 0x1C},
                  false,
                  0x0D,
                  {{Kind::Scroll, 6, 0, ' '}},
                  6,
                  0}),
    [](const auto& param) { return std::string(param.param.name); });

// The last line ends in CR LF like the others, and trailing spaces are kept, so the length is
// fixed at 24 * 82 = 1968 bytes whatever the screen holds.
TEST(PrintScreen, AnEmptyScreenIs24LinesOf80Spaces) {
    const terminal::TerminalScreen screen;
    const auto bytes = session::printedScreen(screen);
    std::string expected;
    for (int i = 0; i < 24; ++i) expected += std::string(80, ' ') + "\r\n";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

// Two opposite corners pin the layout: a cell's byte is at row * 82 + column, so row 23, column 79
// is at 1965 and its line end at 1966 and 1967. A space at index 1 shows that the attribute 4Fh
// does not follow the 'A', and DBh passes through unchanged.
TEST(PrintScreen, PrintsCharactersWithoutAttributes) {
    terminal::TerminalScreen screen;
    screen.at(0, 0) = {'A', 0x4F};
    screen.at(23, 79) = {0xDB, 0x17};
    const auto bytes = session::printedScreen(screen);
    EXPECT_EQ(bytes[0], 'A');
    EXPECT_EQ(bytes[1], ' ');
    EXPECT_EQ(bytes[23 * 82 + 79], 0xDB);
    EXPECT_EQ(bytes[23 * 82 + 80], 0x0D);
    EXPECT_EQ(bytes[23 * 82 + 81], 0x0A);
    EXPECT_EQ(bytes.size(), 24u * 82u);
}

// An earlier handler is put on vector 05h first, so the test can tell restoring it from merely
// clearing the vector. While installed, the print handler replaces it without chaining, hence
// earlier stays 0, and it must hand AX back unchanged. After the restore the second interrupt
// raises earlier to 1 and adds nothing to the printed text.
TEST(PrintScreen, TheHandlerPrintsAndPutsBackTheVector) {
    pc::Cpu cpu;
    int earlier = 0;
    cpu.setVector(0x05, [&](pc::Registers&) { ++earlier; });
    terminal::TerminalScreen screen;
    std::string printed;
    session::PrintScreen print(screen, [&](uint8_t c) { printed += static_cast<char>(c); });
    print.install(cpu);
    pc::Registers regs;
    regs.ax = 0x1234;
    EXPECT_TRUE(cpu.softwareInterrupt(0x05, regs));
    EXPECT_EQ(printed.size(), 24u * 82u);
    EXPECT_EQ(regs.ax, 0x1234);
    EXPECT_EQ(earlier, 0);
    print.restore(cpu);
    EXPECT_TRUE(cpu.softwareInterrupt(0x05, regs));
    EXPECT_EQ(earlier, 1);
    EXPECT_EQ(printed.size(), 24u * 82u);
}

}  // namespace
