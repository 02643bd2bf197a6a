// Z-Modem downloads in the real program, started by the sender, that end
// early and are taken up again: the BBS hangs up mid-file, the part received stays with the
// sender's date, and on the next call sz asked to resume (-r) sends only the
// rest; a file already complete is skipped when resumption is asked. Each
// call is a telnet BBS with lrzsz behind it, through the real modem and the
// real engine.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {
namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;

// 2021-03-04 05:06:08 UTC: an even second, as a DOS date keeps it.
constexpr time_t SenderDate = 1614834368;
constexpr size_t FileBytes = 150000;
// The BBS hangs up once sz has put this much on the call; all of it still
// reaches the receiver before the carrier drops.
constexpr uintmax_t CutAtBytes = 64 * 1024;

// What sz puts on the call for `bytes` of file data: ZMODEM escapes about
// one byte in 32 of these contents and frames each 1024-byte subpacket
// with a few bytes; the headers add a few hundred.
constexpr uint64_t mostOnTheCall(uint64_t bytes) {
    return bytes + bytes / 16 + 4096;
}

// Dial the BBS; the sender's start opens the download window, which names
// the file.
std::string sendersFileOffered(uint16_t port) {
    return dialScript(port) + SenderStarts + "waittext 182 59 \"IN.BIN\" timeout 30s\n";
}

struct ResumedCall {
    bool ran = false;
    uint64_t bytesFromProgram = 0;  // what sz put on the call
};

// A call on which sz offers the file again asking for resumption (-r): the
// transfer ends, the window closes, the BBS's menu comes back with the call
// up, and the user leaves; sz and the program end well.
ResumedCall callWithResumption(const TempDir& dir) {
    auto bridge = TelnetBridge::start(
        dir / "peer", {"sh", "-c", std::string("sleep 1; sz -q -b -r IN.BIN; ") + MenuAgain});
    EXPECT_TRUE(bridge);
    if (!bridge) {
        return {};
    }
    std::string script = sendersFileOffered(bridge->port());
    script += "waitgone 166 44 \"Protocol\" timeout 60s\n";
    script += MenuSeen;
    script += "waittext 22 73 \"Online\"\n";
    script += Leave;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));
    return {true, bridge->bytesFromProgram()};
}

// sz's file, dated, in the BBS's directory; the program beside its engine.
class TransferZmodemResume : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveLrzsz()) {
            GTEST_SKIP() << "lrzsz is not installed";
        }
        writeConfig(dir);
        ASSERT_TRUE(kavro::test::placeEngine(dir));
        dir.write("peer/IN.BIN", sent);
        setDate(dir / "peer" / "IN.BIN", SenderDate);
    }

    TempDir dir{"kavro-e2e-resume"};
    const std::string sent = patterned(FileBytes, 9);
};

TEST_F(TransferZmodemResume, ADownloadCutByTheBbsResumesOnTheNextCall) {
    // The BBS hangs up with a good part of the file on the call. The panel
    // shows why the transfer ended; the terminal is offline afterwards.
    auto cut = TelnetBridge::start(dir / "peer", {"sh", "-c", "sleep 1; exec sz -q -b IN.BIN"});
    ASSERT_TRUE(cut);
    std::atomic<bool> stop{false};
    std::thread hangUp([&] {
        while (!stop) {
            if (cut->bytesFromProgram() >= CutAtBytes) {
                cut->requestHangUp();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::string script = sendersFileOffered(cut->port());
    script += "waittext 310 59 \"No Carrier\" timeout 60s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 30s\n";
    script += "waitgone 22 73 \"Online\" timeout 10s\n";
    script += Leave;
    const RunResult first = runKavro(dir, script);
    stop = true;
    hangUp.join();
    EXPECT_FALSE(first.timedOut);
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(cut->hungUp());

    const std::string part = dir.read("IN.BIN");
    // What was sent before the line went, never the whole file, and exactly
    // the file's first bytes: the call's bytes less ZMODEM's escapes and
    // framing, and the subpacket the hang-up cut.
    ASSERT_GE(part.size(), CutAtBytes / 2);
    ASSERT_LT(part.size(), sent.size());
    EXPECT_TRUE(part == sent.substr(0, part.size())) << "the part differs from the file";
    EXPECT_EQ(dateOf(dir / "IN.BIN"), SenderDate) << "the part lost the sender's date";

    // The next call: sz sends only what is missing.
    const ResumedCall again = callWithResumption(dir);
    ASSERT_TRUE(again.ran);
    const std::string received = dir.read("IN.BIN");
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the resumed file differs from the sent one";
    EXPECT_EQ(dateOf(dir / "IN.BIN"), SenderDate);
    const uint64_t missing = sent.size() - part.size();
    EXPECT_GE(again.bytesFromProgram, missing);
    EXPECT_LE(again.bytesFromProgram, mostOnTheCall(missing))
        << "sz sent more than the missing " << missing << " bytes";
}

// The copy here has other bytes than sz's file, the same size and date:
// what is on disk afterwards tells whether it was skipped.
TEST_F(TransferZmodemResume, ACompleteFileIsSkippedWhenResumptionIsAsked) {
    const std::string ours = patterned(FileBytes, 10);
    dir.write("IN.BIN", ours);
    setDate(dir / "IN.BIN", SenderDate);

    const ResumedCall call = callWithResumption(dir);
    ASSERT_TRUE(call.ran);
    EXPECT_TRUE(dir.read("IN.BIN") == ours) << "the complete file was received again";
    EXPECT_EQ(dateOf(dir / "IN.BIN"), SenderDate);
    EXPECT_LE(call.bytesFromProgram, mostOnTheCall(0)) << "sz sent file data";
}

}  // namespace
}  // namespace transfer::test
