// The log file fed by the real terminal through the program's hooks, on a
// real temporary drive: raw bytes, the 256-byte buffer, the Ctrl-Z rule, the
// handset indicator, and failed opens and writes.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session/LogFile.h"
#include "tests/core/CoreRig.h"
#include "tests/support/TempDrive.h"

namespace {

using session::FileProblem;
using ui::HandsetState;

// The members are declared in dependency order: the log's constructor takes the drive's DOS, the
// display and the handset, so core and drive must already exist, and the log is destroyed before
// them. Text fed to the terminal then reaches the log through the bridge, and the file is read
// back from the host side of the temporary drive.
struct LogRig {
    // The flag stands in for the critical error box: true means the box has already answered a
    // failure, which changes the problem that open() returns.
    explicit LogRig(bool criticalBox = false)
        : log(*drive.dos, core.display, core.handset, [criticalBox] { return criticalBox; }) {
        core.bridge.attachLog(log);
        // The log itself switches the bridge's byte watching on and off, so the terminal's hook
        // follows every open, close and failed write without the tests doing it.
        log.setWatchChanged([this](bool on) { core.bridge.setLogging(on); });
    }
    void feed(std::string_view text) {
        for (char c : text) core.terminal.feed(static_cast<uint8_t>(c));
    }
    void put(std::string_view name, std::string_view content) const {
        std::ofstream(drive.dir / name, std::ios::binary) << content;
    }
    std::string file(std::string_view name = "KAVRO.LOG") const {
        std::ifstream in(drive.dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    core::test::CoreRig core;
    kavro::test::TempDrive drive{"kavro-log"};
    session::LogFile log;
};

// The stream is far shorter than 256 bytes, so it reaches the file only because close() flushes
// the partly filled buffer.
TEST(LogFile, HoldsEveryFedByteRawEscapeSequencesIncluded) {
    LogRig rig;
    ASSERT_EQ(rig.log.open("C:\\KAVRO.LOG"), FileProblem::None);
    const std::string stream = "\x1b[1;33mHello\x1b[0m\r\n\x07\x08\tx\x1b[2J\f";
    rig.feed(stream);
    rig.log.close();
    EXPECT_EQ(rig.file(), stream);
    // The terminal still interpreted the bytes.
    EXPECT_EQ(rig.core.terminal.screen().at(0, 0).character, 0);
}

// Feeding text before, during and after the open period shows that bytes are neither collected
// beforehand nor added after close().
TEST(LogFile, TheTerminalHandsOverBytesOnlyWhileTheLogIsOpen) {
    LogRig rig;
    EXPECT_FALSE(rig.core.bridge.watchesBytes());
    rig.feed("before");
    ASSERT_EQ(rig.log.open("C:\\KAVRO.LOG"), FileProblem::None);
    EXPECT_TRUE(rig.core.bridge.watchesBytes());
    rig.feed("during");
    rig.log.close();
    EXPECT_FALSE(rig.core.bridge.watchesBytes());
    rig.feed("after");
    EXPECT_EQ(rig.file(), "during");
}

// The handset flips once on opening and once per block written: B after open, A after byte 256, B
// again after byte 512. Merely buffering bytes does not flip it.
TEST(LogFile, BytesReachTheFileInBlocksOf256) {
    LogRig rig;
    ASSERT_EQ(rig.log.open("C:\\KAVRO.LOG"), FileProblem::None);
    EXPECT_EQ(rig.core.handset.state(), HandsetState::B);  // A shown on opening
    rig.feed(std::string(255, 'a'));
    // 255 bytes are one short of a block, so the file exists but is still empty.
    EXPECT_EQ(rig.file().size(), 0u);
    EXPECT_EQ(rig.log.buffered(), 255u);
    rig.feed("b");
    EXPECT_EQ(rig.file(), std::string(255, 'a') + "b");
    EXPECT_EQ(rig.log.buffered(), 0u);
    EXPECT_EQ(rig.core.handset.state(), HandsetState::A);  // B shown by the write
    rig.feed(std::string(256, 'c'));
    EXPECT_EQ(rig.file().size(), 512u);
    EXPECT_EQ(rig.core.handset.state(), HandsetState::B);
}

struct AppendCase {
    const char* name;
    // Separates a missing file from an existing empty one, since both have an empty text before.
    bool exists;
    std::string before;
    std::string after;  // once "new" has been logged
};

class LogAppendTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(LogAppendTest, ContinuesTheFile) {
    const AppendCase& c = GetParam();
    LogRig rig;
    if (c.exists)
        rig.put("KAVRO.LOG", c.before);
    ASSERT_EQ(rig.log.open("C:\\KAVRO.LOG"), FileProblem::None);
    rig.feed("new");
    rig.log.close();
    EXPECT_EQ(rig.file(), c.after);
}

// A Ctrl-Z (0x1A) is dropped only when it is the last byte: "old" plus 0x1A becomes "oldnew",
// while one in the middle stays. The literal with a Ctrl-Z before "d" is split because the hex
// escape would otherwise take the "d" as another digit.
INSTANTIATE_TEST_SUITE_P(
    Files, LogAppendTest,
    ::testing::Values(AppendCase{"Missing", false, "", "new"}, AppendCase{"Empty", true, "", "new"},
                      AppendCase{"EndsInCtrlZ", true, "old\x1a", "oldnew"},
                      AppendCase{"EndsInOtherByte", true, "old\r\n", "old\r\nnew"},
                      AppendCase{"CtrlZOnlyAtTheEndCounts", true,
                                 "o\x1a"
                                 "d",
                                 "o\x1a"
                                 "dnew"},
                      AppendCase{"OnlyCtrlZ", true, "\x1a", "new"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LogFile, AFullDiskEndsLoggingAndIsReportedOnce) {
    LogRig rig;
    ASSERT_EQ(rig.log.open("C:\\KAVRO.LOG"), FileProblem::None);
    rig.feed(std::string(256, 'a'));
    // The fault is set after the first block has been written, so only the second block fails and
    // the first must survive in the file.
    rig.drive.dos->injectFault(rig.drive.dir / "KAVRO.LOG", pc::InjectedFault::DiskFull, 100);
    rig.feed(std::string(256, 'b'));
    EXPECT_FALSE(rig.log.isOpen());
    EXPECT_FALSE(rig.core.bridge.watchesBytes());
    EXPECT_EQ(rig.core.handset.state(), HandsetState::Off);
    // The indicator's cell at (2, 7) is black again.
    for (int y = 2; y < 12; ++y) {
        for (int plane = 0; plane < 4; ++plane) {
            // Each pixel row takes 80 bytes per plane, so column 7 of row 2 is byte 167. All four
            // planes must be zero for the cell to be black.
            EXPECT_EQ(rig.core.platform.vga().plane(plane)[static_cast<size_t>(y) * 80 + 7], 0)
                << y;
        }
    }
    // Taking the error also clears it, so the second call returns nothing and the user sees one
    // report.
    EXPECT_EQ(rig.log.takePendingError(), ui::ErrorCode::DiskFull);
    EXPECT_EQ(rig.log.takePendingError(), std::nullopt);
    EXPECT_EQ(rig.file(), std::string(256, 'a'));
}

struct OpenCase {
    const char* name;
    const char* path;
    bool readOnly;
    bool criticalBox;
    FileProblem expected;
};

class LogOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(LogOpenTest, FailedOpenLeavesTheLogClosed) {
    const OpenCase& c = GetParam();
    LogRig rig(c.criticalBox);
    // The fault goes on the folder because the log file does not exist yet and open() has to
    // create it.
    if (c.readOnly)
        rig.drive.dos->injectFault(rig.drive.dir, pc::InjectedFault::ReadOnlyFileSystem, 100);
    EXPECT_EQ(rig.log.open(c.path), c.expected);
    EXPECT_FALSE(rig.log.isOpen());
    EXPECT_FALSE(rig.core.bridge.watchesBytes());
    EXPECT_EQ(rig.core.handset.state(), HandsetState::Off);
}

// Both read-only cases use the same path and fault. Only the critical box flag differs, and it
// turns BadFilename into Answered.
INSTANTIATE_TEST_SUITE_P(Opens, LogOpenTest,
                         ::testing::Values(OpenCase{"MissingFolder", "C:\\NODIR\\KAVRO.LOG", false,
                                                    false, FileProblem::BadFilename},
                                           OpenCase{"ReadOnlyAnsweredByCriticalBox",
                                                    "C:\\KAVRO.LOG", true, true,
                                                    FileProblem::Answered},
                                           OpenCase{"ReadOnlyWithoutCriticalBox", "C:\\KAVRO.LOG",
                                                    true, false, FileProblem::BadFilename}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
