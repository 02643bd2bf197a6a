// The critical-error box in the real program: the log file is opened in a
// folder without write permission, which the virtual PC treats as a
// write-protected disk. "Abort" (Esc) fails the open and the terminal goes
// on; "Retry" once the folder is writable opens the log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "config/ConfigRecord.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::RunResult;
using kavro::test::TempDir;

TEST(CriticalErrorRun, AReadOnlyFolderAsksRetryOrAbortAndRetrySucceedsOnceWritable) {
    TempDir dir("kavro-e2e-critical");
    const auto folder = dir / "RO";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    kavro::test::writeSettings(dir, [](config::ConfigRecord& record) {
        kavro::test::putText(record.field(config::Field::LogfileDirectory), "C:\\RO");
    });

    std::string script = kavro::test::AtTheTerminal;
    // Esc answers "Abort": the log stays closed and the terminal goes on.
    script += "key Alt-L\nwaittext 245 20 \"C:\\\\RO\\\\KAVRO.LOG\"\nkey Enter\n";
    script += "waittext 243 19 \"Disk is writeprotected\"\n";
    script += "waittext 275 20 \"Retry\"\nwaittext 275 28 \"Abort\"\n";
    script += "wait 200ms\nscreenshot critical-error.png\n";
    script += "key Esc\nwaitgone 243 19 \"Disk is writeprotected\"\n";
    script += "waitgone 245 20 \"C:\\\\RO\\\\KAVRO.LOG\"\n";
    // The box again; the test makes the folder writable; "r" retries.
    script += "key Alt-L\nwaittext 245 20 \"C:\\\\RO\\\\KAVRO.LOG\"\nkey Enter\n";
    script += "waittext 243 19 \"Disk is writeprotected\"\nscreenshot asked-again.png\n";
    script += "sleep 1s\ntype \"r\"\nwaitgone 243 19 \"Disk is writeprotected\"\n";
    script += "waitgone 245 20 \"C:\\\\RO\\\\KAVRO.LOG\"\n";
    script += kavro::test::LeaveProgram;

    auto program = std::async(std::launch::async, [&] {
        return kavro::test::runHeadless(
            kavro::test::builtProgram("kavro"), script, dir,
            {"clock.mode=virtual", "com1.attach=none", "drives.C=" + dir.path().string()}, {}, 60s);
    });
    const bool askedAgain = kavro::test::waitFor(
        [&] { return std::filesystem::exists(dir / "asked-again.png"); }, 50s);
    EXPECT_FALSE(std::filesystem::exists(folder / "KAVRO.LOG"));
    ::chmod(folder.c_str(), 0755);
    const RunResult r = program.get();
    ASSERT_TRUE(askedAgain) << r.out << r.err;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "KAVRO.LOG"));
    kavro::test::expectScreensAsInDocs(dir, {"critical-error.png"}, {kavro::test::HomeCursorMark});
}

}  // namespace
