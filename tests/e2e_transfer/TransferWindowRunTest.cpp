// The transfer windows in the real program: PgDn and PgUp open them, the
// protocol list, the fields and the status panel show, and a download
// without a carrier ends with "No Carrier" in the panel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/GoldenScreens.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::LeaveProgram;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::TitleDismissed;

TEST(TransferWindowRun, BothWindowsOpenAndADownloadWithoutCarrierSaysSo) {
    TempDir dir("kavro-e2e-transfer");
    const std::string script = TitleDismissed + std::string(R"(key PgDn
waittext 166 44 "Protocol"
waittext 198 45 "X-Modem"
waittext 214 45 "Y-Modem"
waittext 230 45 "Z-Modem"
waittext 294 44 "Directory"
waittext 460 53 "load"
screenshot transfer-download.png
key Enter
key Enter
type "DOWN.BIN\r"
waittext 166 58 " X-Modem "
waittext 182 59 "DOWN.BIN"
waittext 246 44 "Bytes total"
waittext 310 59 "No Carrier" timeout 20s
screenshot transfer-panel.png
waitgone 166 44 "Protocol" timeout 20s
key PgUp
waittext 198 45 "ASCII"
waittext 246 45 "Z-Modem"
waittext 312 44 "File"
waittext 460 42 "load"
screenshot transfer-upload.png
key Esc
waitgone 166 44 "Protocol"
)") + LeaveProgram;
    const std::vector<std::string> settings{kavro::test::modemSocketSetting(dir)};
    const RunResult r = kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir,
                                                 settings, {}, std::chrono::seconds(120));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    kavro::test::expectScreensAsInDocs(
        dir, {"transfer-download.png", "transfer-panel.png", "transfer-upload.png"});
    // The download file was created, and nothing came.
    EXPECT_TRUE(std::filesystem::exists(dir / "DOWN.BIN"));
}

// Without KAVRO.OVL beside the program a Z-Modem transfer does nothing:
// the signal sounds and the window closes, the terminal usable again.
TEST(TransferWindowRun, ZmodemWithoutTheEngineSignalsAndCloses) {
    TempDir dir("kavro-e2e-zmodem");
    ASSERT_FALSE(std::filesystem::exists(dir / "KAVRO.OVL"));
    const std::string script = TitleDismissed + std::string(R"(savetones before.txt
key PgDn
waittext 230 45 "Z-Modem"
type "z"
key Enter
key Enter
key Enter
waitgone 166 44 "Protocol"
savetones download.txt
key PgUp
waittext 246 45 "Z-Modem"
type "z"
key Enter
key Enter
type "UP.BIN\r"
waitgone 166 44 "Protocol"
savetones upload.txt
key PgDn
waittext 230 45 "Z-Modem"
key Esc
waitgone 166 44 "Protocol"
)") + LeaveProgram;
    const std::vector<std::string> settings{kavro::test::modemSocketSetting(dir)};
    const RunResult r = kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir,
                                                 settings, {}, std::chrono::seconds(60));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto lines = [&](const char* name) {
        const std::string text = dir.read(name);
        return std::count(text.begin(), text.end(), '\n');
    };
    // One alert for each transfer.
    EXPECT_GT(lines("download.txt"), lines("before.txt"));
    EXPECT_GT(lines("upload.txt"), lines("download.txt"));
}

}  // namespace
