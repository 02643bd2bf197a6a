// End-to-end runs of the demo program (tools/pcdemo) as a separate process,
// headless and driven by scripts, as the project's end-to-end tests run kavro.

#include <gtest/gtest.h>

#include <sstream>

#include "pc/ScreenCapture.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::builtProgram;
using kavro::test::runHeadless;
using kavro::test::TempDir;

// Runs the demo as its own process under a script and judges it from outside, by its exit code,
// its error output and the files it leaves. Each run works in a fresh temporary folder, which has
// to live until the last file is checked. The exit code tells the outcomes apart: the program's
// own code when the script is satisfied, 99 when a script step fails, and 2 when the settings or
// the script cannot be read.
const auto Demo = builtProgram("pcdemo");

// Puts both output streams into the failure message, as the process and its folder are gone by the
// time anyone reads it.
std::string describe(const kavro::test::RunResult& r) {
    return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") +
           "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

TEST(DemoRun, DrawsBeepsReadsKeysAndTakesAScreenshot) {
    TempDir dir;
    // The waits after the typing and after F1, F2 and F3 hold the script until the demo has
    // reacted, so that the next input meets the right screen. The last argument is the command
    // tail that the demo shows on screen.
    const auto result = runHeadless(Demo,
                                    "waittext 16 2 \"KavroTerm platform demo\"\n"
                                    "waittone 440\n"
                                    "type \"hi é\"\n"
                                    "waittext 160 2 \"Typed: hi é\"\n"
                                    "key F1\n"
                                    "waittone 880\n"
                                    "waittext 128 2 \"Last key: 00 3B\"\n"
                                    "key F2\n"
                                    "waittext 40 0 \"TEXT MODE\"   # text row 0\n"
                                    "key F3\n"
                                    "waittext 16 2 \"KavroTerm platform demo\"\n"
                                    "mouse click left 100 200\n"
                                    "waittext 192 2 \"Clicks: 1 at 100,200\"\n"
                                    "key F4\n"
                                    "screenshot shot.png\n"
                                    "dumpplanes planes.bin\n"
                                    "savetones tones.txt\n"
                                    "key Esc\n"
                                    "exit 0\n",
                                    dir, {}, {"/W", "now"});
    // Stops here on failure, since the checks below need files that the script writes only near
    // its end.
    ASSERT_EQ(result.exitCode, 0) << describe(result);

    auto shot = std::make_unique<pc::IndexedFrame>();
    ASSERT_TRUE(pc::loadPng(dir / "shot.png", *shot));
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        for (int y : {64, 80, 95}) {
            // Sixteen bars of 40 pixels fill the 640 columns, and the first and last column of
            // each are checked. Colour 3 covers 120 to 159, so at row 64 the first index is 64 *
            // 640 + 120 = 41080.
            for (int x : {colour * 40, colour * 40 + 39}) {
                EXPECT_EQ((*shot)[static_cast<size_t>(y * 640 + x)], colour);
            }
        }
    }
    EXPECT_EQ(pc::readText(*shot, 16, 2, 23), "KavroTerm platform demo");
    // Reads two cells beyond the bracket, so that anything extra after the tail would show.
    EXPECT_EQ(pc::readText(*shot, 224, 2, 16), "Tail: [/W now]  ")
        << "platform options never reach the program";
    EXPECT_EQ(dir.read("planes.bin").size(), 4u * pc::PlaneBytes);
    EXPECT_EQ(dir.read("LPT1.PRN"), "PCDEMO\r\n");

    std::istringstream tones(dir.read("tones.txt"));
    double hz = 0, startMs = 0, lengthMs = 0;
    ASSERT_TRUE(tones >> hz >> startMs >> lengthMs);
    // The PC timer's 1193182 Hz divided by 2712 gives about 439.96 Hz, and by 1356 about 879.93
    // Hz. The tolerance is narrow enough to reject a flat 440.
    EXPECT_NEAR(hz, 1193182.0 / 2712, 0.01);
    EXPECT_GE(lengthMs, 200);
    EXPECT_LT(lengthMs, 1000);
    // Kept because the next line of the file is read into the same variables.
    const double firstEnd = startMs + lengthMs;
    ASSERT_TRUE(tones >> hz >> startMs >> lengthMs);
    EXPECT_NEAR(hz, 1193182.0 / 1356, 0.01);
    EXPECT_GE(lengthMs, 100);
    EXPECT_GT(startMs, firstEnd);
    EXPECT_FALSE(tones >> hz) << "exactly two tones";
}

TEST(DemoRun, ScriptOutcomesGiveTheExitCode) {
    const struct {
        const char* name;
        const char* script;
        int exitCode;
        const char* message;  // on stderr
    } cases[] = {
        {"expected exit", "key Alt-X\nexit 5\n", 5, ""},
        {"window close is Alt-X", "waittext 16 2 \"Kavro\"\nclose\nexit 5\n", 5, ""},
        {"end stops the program", "waittext 16 2 \"Kavro\"\nend\n", 0, ""},
        {"wrong exit code", "key Alt-X\nexit 0\n", 99,
         "run.script:2: exit 0: the program ended with exit code 5, not 0"},
        {"ended too early", "key Esc\nwaittext 0 0 \"never\"\n", 99,
         "run.script:2: waittext 0 0 \"never\": the program ended (exit code 0) before this step"},
        {"text never shown", "waittext 16 2 \"KavroTerm platform dome\" timeout 300ms\n", 99,
         "run.script:1: waittext 16 2 \"KavroTerm platform dome\" timeout 300ms: the text did not "
         "appear within 300 ms; "
         "the screen shows \"KavroTerm platform demo\" there"},
        {"tone never played", "waittone 1000 timeout 400ms\n", 99,
         "run.script:1: waittone 1000 timeout 400ms: no such tone within the timeout; tones so "
         "far: 440 Hz"},
        {"exit times out", "exit timeout 200ms\n", 99,
         "run.script:1: exit timeout 200ms: the program did not end within the timeout"},
        {"script error", "wait forever\n", 2,
         "run.script:1: \"forever\" is not a duration such as 500ms, 2s, 1.5m or 1h"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so a run-failed.png can't be left over from an earlier one.
        TempDir dir;
        const auto result = runHeadless(Demo, c.script, dir);
        EXPECT_EQ(result.exitCode, c.exitCode) << describe(result);
        // An empty message is found in any text, so those rows check the exit code alone.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << describe(result);
        if (c.exitCode == 99) {
            auto failed = std::make_unique<pc::IndexedFrame>();
            EXPECT_TRUE(pc::loadPng(dir / "run-failed.png", *failed))
                << "a screenshot of the failing screen";
        }
    }
}

TEST(DemoRun, WrongPlatformSettingStopsBeforeTheProgramRuns) {
    TempDir dir;
    dir.write("kavro-pc.ini", "[window]\nscale = auto\n\n[sound]\nenabled = loud\n");
    // F4 would print to LPT1.PRN, so the missing file below shows that the script's keys never
    // reached the demo.
    const auto result = runHeadless(Demo, "key F4\nkey Esc\nexit 0\n", dir);
    EXPECT_EQ(result.exitCode, 2) << describe(result);
    EXPECT_EQ(result.err, "pcdemo: " + (dir / "kavro-pc.ini").string() +
                              ":5: sound.enabled: must be yes or no\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "LPT1.PRN")) << "nothing of the program ran";
}

TEST(DemoRun, PrinterSettingPipesToAHostCommand) {
    TempDir dir;
    const auto result = runHeadless(Demo, "key F4 F4\nkey Esc\nexit 0\n", dir,
                                    {"printer.target=pipe:tr a-z A-Z | tr C X > printed.txt"});
    ASSERT_EQ(result.exitCode, 0) << describe(result);
    // The C turned into X shows that the text went through both commands of the pipe. Both lines
    // are present because one pipe served both key presses; a second start would have emptied the
    // file.
    EXPECT_EQ(dir.read("printed.txt"), "PXDEMO\r\nPXDEMO\r\n");
}

}  // namespace
