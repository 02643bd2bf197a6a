// The sender against lrzsz's rz over pipes: files arrive byte for byte with
// their date, a receiver that will not take a file makes it a skip, and a
// receiver holding part of the file gets only the rest.

#include <gtest/gtest.h>

#include <algorithm>

#include "SendRig.h"

namespace engine {
namespace {

// 1994-05-03 12:34:56 UTC, an even second as DOS dates keep them.
constexpr time_t sourceDate = 767968496;

TEST(ZmodemSendRz, FilesArriveWholeWithTheirDate) {
    if (!haveRz()) {
        GTEST_SKIP() << "lrzsz's rz is not installed";
    }
    const size_t sizes[] = {0, 1, 1023, 1024, 1025, 65536 + 3, (1u << 20) + 17};
    for (size_t size : sizes) {
        SendRig rig;
        const std::vector<uint8_t> bytes = SendRig::content(size, static_cast<uint32_t>(size + 1));
        SendRig::writeFile(rig.source() / "data.bin", bytes, sourceDate);
        const SendRun run = rig.sendToRz("DATA.BIN", {});
        EXPECT_EQ(run.result, SendResult::Sent) << size;
        EXPECT_EQ(run.receiverExit, 0) << size;
        EXPECT_TRUE(SendRig::readFile(rig.receiver() / "data.bin") == bytes) << size;
        EXPECT_EQ(SendRig::modified(rig.receiver() / "data.bin"), sourceDate) << size;

        EXPECT_EQ(run.reports.values(StatusCode::FileSize),
                  std::vector<uint32_t>{static_cast<uint32_t>(size)})
            << size;
        EXPECT_EQ(run.reports.texts(StatusCode::FileName), std::vector<std::string>{"data.bin"});
        const std::vector<uint32_t> positions = run.reports.values(StatusCode::Position);
        ASSERT_FALSE(positions.empty()) << size;
        EXPECT_EQ(positions.back(), size);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << size;
        EXPECT_EQ(run.reports.texts(StatusCode::Message).back(), "Transfer complet") << size;
    }
}

// The file is only read: a disk that refuses every write still sends it.
TEST(ZmodemSendRz, FileOnAReadOnlyDiskIsSent) {
    if (!haveRz()) {
        GTEST_SKIP() << "lrzsz's rz is not installed";
    }
    SendRig rig;
    const std::vector<uint8_t> bytes = SendRig::content(20000, 4);
    SendRig::writeFile(rig.source() / "ro.bin", bytes, sourceDate);
    rig.dos().injectFault(rig.source(), pc::InjectedFault::ReadOnlyFileSystem, 1000000);
    const SendRun run = rig.sendToRz("RO.BIN", {});
    EXPECT_EQ(run.result, SendResult::Sent);
    EXPECT_TRUE(SendRig::readFile(rig.receiver() / "ro.bin") == bytes);
}

// rz cannot write where a directory has the file's name: it skips the file.
TEST(ZmodemSendRz, FileTheReceiverCannotCreateIsSkipped) {
    if (!haveRz()) {
        GTEST_SKIP() << "lrzsz's rz is not installed";
    }
    SendRig rig;
    SendRig::writeFile(rig.source() / "keep.dat", SendRig::content(5000, 7), sourceDate);
    std::filesystem::create_directory(rig.receiver() / "keep.dat");
    const SendRun run = rig.sendToRz("KEEP.DAT", {});
    EXPECT_EQ(run.result, SendResult::Skipped);
    EXPECT_TRUE(std::filesystem::is_directory(rig.receiver() / "keep.dat"));
    // Nothing of the file went over the line.
    const std::vector<uint32_t> positions = run.reports.values(StatusCode::Position);
    EXPECT_TRUE(positions.empty() || positions.back() == 0);
    EXPECT_EQ(run.receiverExit, 0);
}

TEST(ZmodemSendRz, ResumeContinuesAtTheReceiversLength) {
    if (!haveRz()) {
        GTEST_SKIP() << "lrzsz's rz is not installed";
    }
    for (size_t partial : {size_t{1}, size_t{4096}, size_t{70001}, size_t{100000}}) {
        SendRig rig;
        const std::vector<uint8_t> bytes = SendRig::content(100000, 3);
        SendRig::writeFile(rig.source() / "part.bin", bytes, sourceDate);
        SendRig::writeFile(rig.receiver() / "part.bin",
                           std::vector<uint8_t>(bytes.begin(), bytes.begin() + partial),
                           sourceDate + 3600);
        const SendRun run = rig.sendToRz("PART.BIN", {"-r"});
        EXPECT_EQ(run.result, SendResult::Sent) << partial;
        EXPECT_TRUE(SendRig::readFile(rig.receiver() / "part.bin") == bytes) << partial;
        const std::vector<uint32_t> positions = run.reports.values(StatusCode::Position);
        ASSERT_FALSE(positions.empty()) << partial;
        // Only the rest went over the line: the first report is past the
        // part the receiver had, and no more than one subpacket past it.
        EXPECT_GE(positions.front(), partial) << partial;
        EXPECT_LE(positions.front(), partial + 1024) << partial;
        EXPECT_EQ(positions.back(), bytes.size()) << partial;
    }
}

}  // namespace
}  // namespace engine
