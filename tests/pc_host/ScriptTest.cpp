/*
 * Checks the parser that turns the text of a script into a list of steps. One test parses a script
 * with many commands and looks at the fields that each step fills; the other feeds in short faulty
 * scripts and compares the line and message of the error. Script::parse returns nothing on
 * success, and the steps are in the script object passed to it. No step is carried out here.
 */
#include <gtest/gtest.h>

#include "pc/Mouse.h"
#include "pc/Script.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

TEST(ScriptParse, ReadsEveryKindOfStep) {
    const char* text =
        "# a comment\n"
        "type \"héllo \\\"you\\\"\\r\"   # trailing comment\n"
        "key Alt-X F1 PgDn\n"
        "mouse move 639 479\n"
        "mouse click right 10 20\n"
        "mouse down left\n"
        "wait 1.5s\n"
        "sleep 20ms\n"
        "advance 2h\n"
        "settime 2026-12-31 23:59:58\n"
        "waittext 48 1 \"Phone book\" timeout 3s\n"
        "waitgone 464 0 \"\\xB0\"\n"
        "waittone 880 timeout 2s\n"
        "screenshot shots/main.png\n"
        "dumpplanes /tmp/planes.bin\n"
        "savetones tones.txt\n"
        "close\n"
        "exit 3 timeout 5s\n";
    Script script;
    // The path need not exist; its directory, /work/t, is the base for relative file names in the
    // script.
    ASSERT_FALSE(Script::parse(text, "/work/t/run.script", script));
    // 18 lines less the comment give 17 steps. The count is asserted so that the indexes below
    // stay in range.
    ASSERT_EQ(script.steps.size(), 17u);
    const auto& s = script.steps;
    EXPECT_EQ(s[0].kind, StepKind::Type);
    // The é becomes the single byte 82h of the DOS character set, and the escapes for quotes and
    // \r are resolved.
    EXPECT_EQ(s[0].text, "h\x82llo \"you\"\r");
    EXPECT_EQ(s[0].line, 2);
    EXPECT_EQ(s[1].kind, StepKind::Key);
    // One key command with several names stays one step.
    EXPECT_EQ(s[1].keys.size(), 3u);
    EXPECT_EQ(s[2].kind, StepKind::MouseMove);
    EXPECT_EQ(s[2].x, 639);
    EXPECT_EQ(s[2].y, 479);
    EXPECT_EQ(s[3].kind, StepKind::MouseClick);
    EXPECT_EQ(s[3].button, MouseButton::Right);
    EXPECT_EQ(s[3].x, 10);
    EXPECT_EQ(s[4].kind, StepKind::MouseDown);
    // -1 marks a mouse button step that was given no position.
    EXPECT_EQ(s[4].x, -1);
    EXPECT_EQ(s[5].duration, 1500ms);
    EXPECT_EQ(s[6].kind, StepKind::Sleep);
    EXPECT_EQ(s[7].duration, 2h);
    EXPECT_EQ(s[8].time.second, 58);
    EXPECT_EQ(s[9].kind, StepKind::WaitText);
    EXPECT_EQ(s[9].y, 48);
    EXPECT_EQ(s[9].col, 1);
    EXPECT_EQ(s[9].text, "Phone book");
    EXPECT_EQ(s[9].timeout, 3s);
    // An \x escape gives the byte itself, without character conversion.
    EXPECT_EQ(s[10].text, "\xB0");
    EXPECT_EQ(s[10].timeout, 10s);  // the default
    EXPECT_EQ(s[11].frequencyHz, 880.0);
    // A relative path is joined to the script's directory; the absolute one below is kept as it
    // is.
    EXPECT_EQ(s[12].path, std::filesystem::path("/work/t/shots/main.png"));
    EXPECT_EQ(s[13].path, std::filesystem::path("/tmp/planes.bin"));
    EXPECT_EQ(s[15].kind, StepKind::Close);
    EXPECT_EQ(s[16].exitCode, 3);
    EXPECT_EQ(s[16].timeout, 5s);
}

TEST(ScriptParse, ErrorsNameTheLine) {
    const struct {
        const char* text;
        int line;
        const char* message;
    } cases[] = {
        {"jump 3\n", 1, "unknown command \"jump\""},
        {"\n\ntype hello\n", 3, "usage: type \"text\""},
        {"type \"open\n", 1, "a quoted text is not closed"},
        {"type \"\\q\"\n", 1, "unknown escape \\q"},
        {"type \"\\x4\"\n", 1, "\\x needs two hex digits"},
        {"key Alt-\n", 1, "unknown key name \"Alt-\""},
        {"key\n", 1, "usage: key NAME [NAME...]"},
        {"wait 5\n", 1, "\"5\" is not a duration such as 500ms, 2s, 1.5m or 1h"},
        {"wait 5 parsecs\n", 1, "usage: wait DURATION (such as 500ms, 2s, 1.5m, 1h)"},
        {"mouse move 640 0\n", 1, "X must be 0 to 639 and Y 0 to 479"},
        {"mouse click middle\n", 1, "the button is left or right"},
        {"mouse wiggle\n", 1,
         "usage: mouse move X Y | mouse down|up left|right | mouse click left|right [X Y]"},
        {"waittext 470 0 \"x\"\n", 1,
         "Y must be 0 to 464 (the cell's top pixel row) and COL 0 to 79"},
        {"waittext 0 75 \"toolong\"\n", 1, "the text runs past column 79"},
        {"waittext 0 0 text\n", 1, "the text must be quoted and not empty"},
        {"waittext 0 0 \"x\" timeout\n", 1, "usage: waittext Y COL \"text\" [timeout D]"},
        {"waittext 0 0 \"x\" timeout 0s\n", 1, "timeout needs a duration such as 500ms, 10s or 2m"},
        {"settime 2026-13-01 00:00\n", 1, "usage: settime YYYY-MM-DD HH:MM[:SS] (1980 to 2107)"},
        {"exit 256\n", 1, "the exit code is 0 to 255"},
        {"screenshot\n", 1, "usage: screenshot FILE"},
        {"end\nkey F1\n", 2, "no steps may follow exit or end"},
        {"\"type\"\n", 1, "a line starts with a command, not a quoted text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Script script;
        const auto error = Script::parse(c.text, "t.script", script);
        // Stops here if the faulty script was accepted, as there would be no error to look into.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->message, c.message);
        // The full text puts file and line in front of the message, for example "t.script:3:
        // usage: ...".
        EXPECT_EQ(error->text(), "t.script:" + std::to_string(c.line) + ": " + c.message);
    }
}

}  // namespace
}  // namespace pc
