// Z-Modem in the real program against lrzsz on a telnet BBS, through the
// real modem process and the real engine (KAVRO.OVL beside the program):
// a download picked in the window, an upload, and a download the sender
// starts by itself. ZMODEM sends the exact length, so files arrive as they
// were sent, and sz sends the file's date with it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::haveLrzsz;
using kavro::test::LeaveProgram;
using kavro::test::patterned;
using kavro::test::RunResult;
using kavro::test::TempDir;
using transfer::test::TelnetBridge;
using namespace transfer::test;

// 2021-03-04 05:06:08 UTC: an even second, as a DOS date keeps it.
constexpr time_t SenderDate = 1614834368;

// The user's steps once online, up to the status panel.
constexpr const char* PickZmodem =
    "key PgDn\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\nkey Enter\n";
// The window stays open while the sender's start arrives and waits in the
// receive queue.
constexpr const char* PickZmodemSlowly =
    "key PgDn\nwaittext 166 44 \"Protocol\"\nwait 3s\ntype \"z\"\nkey Enter\nkey Enter\n";
constexpr const char* AwaitMenu = "waittext 80 0 \"Main menu\" timeout 30s\n";

// The window closes, the terminal draws the BBS's menu with the call still
// up, and the user leaves.
std::string windowClosedAndLeft() {
    return std::string("waitgone 166 44 \"Protocol\" timeout 120s\n") + MenuSeen +
           "waittext 22 73 \"Online\"\n" + LeaveProgram;
}

struct DownloadCase {
    const char* name;
    const char* beforeSz;  // what the BBS does once called, before sz starts
    const char* steps;     // the user's steps once online
    size_t size;
};

void runDownload(const DownloadCase& c) {
    SCOPED_TRACE(c.name);
    TempDir dir("kavro-e2e-zmodem");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    const std::string sent = patterned(c.size, static_cast<uint32_t>(c.size));
    dir.write("peer/IN.BIN", sent);
    setDate(dir / "peer" / "IN.BIN", SenderDate);
    const std::string peer = std::string(c.beforeSz) + "sz -q -b IN.BIN; " + MenuAgain;
    auto bridge = TelnetBridge::start(dir / "peer", {"sh", "-c", peer});
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port()) + c.steps;
    // The status panel names the protocol and then the file the sender
    // offers.
    script += "waittext 166 44 \"Protocol\" timeout 30s\n";
    script += "waittext 166 59 \"Z-Modem\"\n";
    script += "waittext 182 59 \"IN.BIN\" timeout 30s\n";
    script += windowClosedAndLeft();
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));
    const std::string received = dir.read("IN.BIN");
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the received file differs from the sent one";
    const time_t date = dateOf(dir / "IN.BIN");
    EXPECT_LE(std::abs(static_cast<long>(date - SenderDate)), 2L)
        << "received file dated " << date << ", sent with " << SenderDate;
}

TEST(TransferZmodemRun, SzsFileArrivesWithItsDate) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    // sz at once, as a BBS starts it when asked for a file, racing the
    // user's PgDn; sz while the window is open; sz after a menu prompt and
    // the user's choice, with no key from the user.
    for (const DownloadCase& c : {
             DownloadCase{"PgDn, Z-Modem, sz with the call, 64 KiB", "", PickZmodem, 65536},
             DownloadCase{"PgDn, Z-Modem, sz while the window is open, 20000 bytes", "sleep 1; ",
                          PickZmodemSlowly, 20000},
             DownloadCase{"started by the sender, 20000 bytes",
                          "printf 'Main menu\\r\\nCommand? '; sleep 2; printf 'D\\r\\n'; ",
                          AwaitMenu, 20000},
         }) {
        runDownload(c);
    }
}

TEST(TransferZmodemRun, OurUploadArrivesWholeAtRz) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    TempDir dir("kavro-e2e-zmodem");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    std::filesystem::create_directories(dir / "peer");
    const std::string sent = patterned(40000, 40000);
    dir.write("UP.BIN", sent);
    // rz starts as the user asks the BBS for an upload, just before the
    // user's own program. It writes a name sent all in capitals, as DOS
    // names are, in lower case.
    auto bridge = TelnetBridge::start(dir / "peer",
                                      {"sh", "-c", std::string("sleep 1; rz -q -b; ") + MenuAgain});
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port());
    script += "key PgUp\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\n";
    script += "type \"UP.BIN\\r\"\n";
    script += "waittext 166 59 \"Z-Modem\" timeout 30s\n";
    script += "waittext 182 59 \"UP.BIN\" timeout 30s\n";
    script += windowClosedAndLeft();
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));
    const std::string received = dir.read("peer/up.bin");
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "rz's file differs from the sent one";
}

}  // namespace
