// The receiver against lrzsz's sz over pipes: plain, with every control
// character escaped, with 8 KB subpackets, batches, empty files, resuming a
// part cut off mid-file, skipping a complete file, a full disk, and a line
// that damages what sz sends. Each case ends sz (or kills it).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CorruptingRelay.h"
#include "FdPort.h"
#include "ReceiveRig.h"
#include "engine/ZmodemReceive.h"

namespace engine::test {
namespace {

// Our time limits run 2.75 times faster than the BIOS clock (180 ticks are
// 3.6 s), so cases with timeouts stay short; sz keeps its own.
constexpr int TickMilliseconds = 20;
// An even number of seconds, which a DOS time holds exactly.
constexpr std::time_t SenderTime = 1700000000;  // 2023-11-14 22:13:20 UTC

struct SzRun {
    bool ok = false;
    int szExit = -1;
    bool cancelled = false;  // the receiver's last bytes were the cancel sequence
    ReportRecorder reports;
    std::string lastMessage;
    uint32_t flipped = 0;
    uint32_t dropped = 0;
};

// sz's pipes go through a relay thread (which damages the line as asked)
// to the pipes the receiver reads and writes.
SzRun receiveFromSz(ReceiveDrive& drive, const std::vector<std::string>& szArguments,
                    const LineFaults& faults = {}, uint64_t carrierLostAfter = 0) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv = {"sz", "-q"};
    argv.insert(argv.end(), szArguments.begin(), szArguments.end());
    PeerProcess sz(drive.up(), argv);
    SzRun run;
    int toUs[2];
    int fromUs[2];
    if (!sz.started() || ::pipe2(toUs, O_CLOEXEC) != 0) {
        return run;
    }
    if (::pipe2(fromUs, O_CLOEXEC) != 0) {
        ::close(toUs[0]);
        ::close(toUs[1]);
        return run;
    }
    {
        CorruptingRelay relay(sz.readFd(), sz.writeFd(), fromUs[0], toUs[1], faults);
        sz.releaseFds();
        {
            FdPort pipes(toUs[0], fromUs[1], TickMilliseconds);
            pipes.keepReceived(false);
            WatchedLine line(pipes, carrierLostAfter);
            ZmodemLink link(line);
            EngineReporter reporter(run.reports);
            run.ok = ZmodemReceive(link, reporter, *drive.dos, {"", 115200, 1});
            run.cancelled = line.endedWithCancel();
        }
        // sz ends on our ZFIN or cancel, or else when its line closes.
        run.szExit = sz.waitForExit(std::chrono::seconds(5));
        run.flipped = relay.flipped();
        run.dropped = relay.dropped();
        ::close(toUs[0]);
        ::close(fromUs[1]);
    }
    if (run.szExit < 0) {
        run.szExit = sz.finish(std::chrono::seconds(15));
    }
    const auto messages = run.reports.texts(StatusCode::Message);
    run.lastMessage = messages.empty() ? "" : messages.back();
    return run;
}

TEST(ZmodemReceiveSz, FilesArriveIdenticalWithTheSendersDate) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {"one byte", {}, {1}},
        {"an empty file", {}, {0}},
        {"past the 32 KB write buffer twice", {}, {70000}},
        {"every control character escaped", {"-e"}, {5000}},
        {"a batch of three", {}, {0, 1024, 40000}},
        {"a batch, escaped", {"-e"}, {3, 33000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveDrive drive;
        std::vector<std::string> arguments = c.options;
        std::vector<std::string> names;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            names.push_back("file" + std::to_string(i) + ".bin");
            ReceiveDrive::write(drive.up() / names.back(),
                                patterned(c.sizes[i], static_cast<uint32_t>(i + 7)),
                                SenderTime + static_cast<std::time_t>(i) * 3600);
            arguments.push_back(names.back());
        }
        const SzRun run = receiveFromSz(drive, arguments);
        EXPECT_TRUE(run.ok) << run.lastMessage;
        EXPECT_EQ(run.szExit, 0);
        EXPECT_EQ(run.lastMessage, "Transfer complet");
        std::vector<std::string> expectedNames;
        for (size_t i = 0; i < names.size(); ++i) {
            // Stored in capitals, the form DOS names have.
            const fs::path received = drive.down() / ("FILE" + std::to_string(i) + ".BIN");
            ASSERT_TRUE(fs::exists(received)) << received;
            EXPECT_EQ(ReceiveDrive::read(received), ReceiveDrive::read(drive.up() / names[i]));
            EXPECT_EQ(ReceiveDrive::modified(received),
                      SenderTime + static_cast<std::time_t>(i) * 3600);
            expectedNames.push_back("FILE" + std::to_string(i) + ".BIN");
        }
        // One file report per file, each naming it.
        EXPECT_EQ(run.reports.texts(StatusCode::FileName), expectedNames);
        EXPECT_EQ(run.reports.values(StatusCode::FileSize).size(), names.size());
    }
}

// An odd number of seconds cannot be held by a DOS time: it goes down to
// the even second before.
TEST(ZmodemReceiveSz, AnOddSecondIsKeptAsTheEvenOneBefore) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    ReceiveDrive drive;
    ReceiveDrive::write(drive.up() / "odd.txt", "odd\n", SenderTime + 1);
    const SzRun run = receiveFromSz(drive, {"odd.txt"});
    ASSERT_TRUE(run.ok) << run.lastMessage;
    EXPECT_EQ(ReceiveDrive::modified(drive.down() / "ODD.TXT"), SenderTime);
}

// sz -8 sends subpackets of up to 8 KB when the receiver announces no
// buffer limit; ours holds 1024 bytes, so a long one is refused and asked
// for again, and sz goes back to shorter ones. A refusal must never end in
// a wrong file.
TEST(ZmodemReceiveSz, EightKilobyteSubpacketsNeverGiveAWrongFile) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    ReceiveDrive drive;
    const std::string content = patterned(60000, 3);
    ReceiveDrive::write(drive.up() / "big8.bin", content, SenderTime);
    const SzRun run = receiveFromSz(drive, {"-8", "big8.bin"});
    const auto messages = run.reports.texts(StatusCode::Message);
    std::string shown;
    for (const std::string& m : messages) {
        shown += m + " | ";
    }
    EXPECT_TRUE(run.ok) << shown;
    EXPECT_EQ(run.szExit, 0);
    EXPECT_TRUE(ReceiveDrive::read(drive.down() / "BIG8.BIN") == content);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.ends_with(" Bad CRC");
    })) << "no subpacket was refused";
}

// A transfer cut off mid-file leaves the part received, dated as the
// sender's file; the next transfer asks sz for the rest from there.
TEST(ZmodemReceiveSz, ACutTransferResumesAtThePartialLength) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    ReceiveDrive drive;
    const std::string content = patterned(200000, 11);
    ReceiveDrive::write(drive.up() / "resume.bin", content, SenderTime);
    const SzRun first = receiveFromSz(drive, {"resume.bin"}, {}, 90000);
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(first.cancelled);
    const fs::path received = drive.down() / "RESUME.BIN";
    const std::string part = ReceiveDrive::read(received);
    ASSERT_GT(part.size(), 0u);
    ASSERT_LT(part.size(), content.size());
    EXPECT_EQ(part, content.substr(0, part.size()));
    EXPECT_EQ(ReceiveDrive::modified(received), SenderTime);

    const SzRun second = receiveFromSz(drive, {"resume.bin"});
    EXPECT_TRUE(second.ok) << second.lastMessage;
    EXPECT_EQ(second.szExit, 0);
    EXPECT_EQ(ReceiveDrive::read(received), content);
    EXPECT_EQ(ReceiveDrive::modified(received), SenderTime);
    // The first position shown is where the part ended.
    const auto positions = second.reports.values(StatusCode::Position);
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), part.size());
}

// A file already complete (same date, same size) is skipped when sz asks
// for resumption (-r) and replaced otherwise. The copy here has other bytes,
// so what is on disk afterwards tells which happened.
TEST(ZmodemReceiveSz, ACompleteFileIsSkippedOnlyWhenResumptionIsAsked) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    struct Case {
        const char* what;
        std::vector<std::string> options;
        bool skipped;
    };
    for (const Case& c : {Case{"resumption asked", {"-r"}, true}, Case{"not asked", {}, false}}) {
        SCOPED_TRACE(c.what);
        ReceiveDrive drive;
        const std::string content = patterned(5000, 5);
        const std::string ours = patterned(5000, 6);
        ReceiveDrive::write(drive.up() / "done.bin", content, SenderTime);
        ReceiveDrive::write(drive.down() / "DONE.BIN", ours, SenderTime);
        // A second file after the skipped one still arrives.
        ReceiveDrive::write(drive.up() / "next.bin", "next", SenderTime);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"done.bin", "next.bin"});
        const SzRun run = receiveFromSz(drive, arguments);
        EXPECT_TRUE(run.ok) << run.lastMessage;
        EXPECT_EQ(run.szExit, 0);
        EXPECT_EQ(ReceiveDrive::read(drive.down() / "DONE.BIN"), c.skipped ? ours : content);
        EXPECT_EQ(ReceiveDrive::read(drive.down() / "NEXT.BIN"), "next");
        const auto messages = run.reports.texts(StatusCode::Message);
        EXPECT_EQ(std::find(messages.begin(), messages.end(), "File is already complete") !=
                      messages.end(),
                  c.skipped);
        EXPECT_EQ(run.reports.texts(StatusCode::FileName),
                  (std::vector<std::string>{"DONE.BIN", "NEXT.BIN"}));
    }
}

// DOS reports a full disk as a write that stores fewer bytes than asked,
// without an error. That must end the transfer as failed, never complete.
TEST(ZmodemReceiveSz, AFullDiskIsADiskWriteErrorAndACancel) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    struct Case {
        const char* what;
        size_t size;
        int writesBefore;  // host calls that write (the create is one) before the disk is full
    };
    const Case cases[] = {
        {"full at the first 32 KB", 100000, 1},
        {"full later on", 100000, 2},
        {"full when the rest is written at the end", 20000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveDrive drive;
        ReceiveDrive::write(drive.up() / "full.bin", patterned(c.size, 9), SenderTime);
        drive.dos->injectFault(drive.down(), pc::InjectedFault::DiskFull, 1000, c.writesBefore);
        const SzRun run = receiveFromSz(drive, {"full.bin"});
        EXPECT_FALSE(run.ok);
        EXPECT_TRUE(run.cancelled);
        EXPECT_NE(run.szExit, 0) << "the cancel sequence ends sz mid-file";
        const auto messages = run.reports.texts(StatusCode::Message);
        EXPECT_NE(std::find(messages.begin(), messages.end(), "Disk write error"), messages.end());
        EXPECT_EQ(std::find(messages.begin(), messages.end(), "Transfer complet"), messages.end());
    }
}

// A line that damages what sz sends: every transfer ends with the file
// identical, or fails and cancels; none succeeds with a wrong file. A single
// stall is always recovered from. Under steady damage a transfer may fail:
// every ZRPOS sz answers late brings a ZDATA at an older position, which is
// answered with another ZRPOS, and after eleven of them in a row the file
// fails.
TEST(ZmodemReceiveSz, ADamagingLineNeverGivesAWrongFile) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    struct Case {
        const char* what;
        LineFaults faults;
        size_t size;
        bool mustSucceed;
    };
    LineFaults flips;
    flips.flipOneIn = 10000;
    LineFaults bursts;
    bursts.dropBurstEvery = 40000;
    bursts.dropBurstBytes = 300;
    LineFaults stall;
    stall.stallAfterBytes = 30000;
    stall.stallMilliseconds = 5000;  // past the 3.6 s receive timeout
    const Case cases[] = {
        {"one byte in 10,000 flipped", flips, 300000, false},
        {"bursts of 300 bytes dropped", bursts, 300000, false},
        {"a stall longer than the timeout", stall, 100000, true},
    };
    for (const Case& c : cases) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(c.what) + ", seed " + std::to_string(seed));
            ReceiveDrive drive;
            const std::string content = patterned(c.size, seed);
            ReceiveDrive::write(drive.up() / "noisy.bin", content, SenderTime);
            LineFaults faults = c.faults;
            faults.seed = seed;
            const SzRun run = receiveFromSz(drive, {"noisy.bin"}, faults);
            const std::string received = ReceiveDrive::read(drive.down() / "NOISY.BIN");
            EXPECT_TRUE(run.flipped > 0 || run.dropped > 0 || c.faults.stallAfterBytes != 0)
                << "the line damaged nothing";
            if (run.ok) {
                EXPECT_EQ(received, content);
                EXPECT_EQ(run.szExit, 0);
                EXPECT_EQ(run.lastMessage, "Transfer complet");
            } else {
                EXPECT_FALSE(c.mustSucceed) << run.lastMessage;
                EXPECT_TRUE(run.cancelled);
                EXPECT_EQ(received, content.substr(0, received.size()))
                    << "what was kept is the start of the file";
            }
        }
    }
}

}  // namespace
}  // namespace engine::test
