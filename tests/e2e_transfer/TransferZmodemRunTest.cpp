// Z-Modem in the real program against lrzsz on a telnet BBS, through the
// real modem process and the real engine (KAVRO.OVL beside the program):
// downloads picked in the window or started by the sender, with sz's
// escaping of every control character and its 8 KB subpackets, paced and
// unpaced, and an upload. ZMODEM sends the exact length, so files arrive as
// they were sent, and sz sends the file's date with it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "pc/ScreenCapture.h"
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
// The same without the menu: after a cancelled transfer the terminal throws
// away what the sender had sent before it stopped, and the BBS's one menu
// may come while it does.
std::string windowClosedAndLeftWithTheCallUp() {
    return std::string("waitgone 166 44 \"Protocol\" timeout 120s\n") +
           "waittext 22 73 \"Online\"\n" + LeaveProgram;
}

// The BBS's text after the transfer begins with '0', which would complete
// a ZMODEM start (CAN 'B' '0' '0') that the text before the transfer began;
// then the menu.
const std::string ZeroFirstThenMenu =
    std::string("sleep 4; printf '0 files left\\r\\n'; sleep 1; ") + MenuAgain;

// What a download may end in.
enum class Outcome : uint8_t {
    Whole,               // the file arrives as sent
    WholeOrCleanFailure  // or the transfer fails cleanly, never with a wrong file
};

struct DownloadCase {
    const char* id;
    const char* szOptions;  // besides -q -b
    const char* beforeSz;   // what the BBS does once called, before sz starts
    const char* steps;      // the user's steps once online
    size_t size;
    bool paced = true;
    Outcome outcome = Outcome::Whole;
    std::string afterSz = MenuAgain;
};

void PrintTo(const DownloadCase& c, std::ostream* out) {
    *out << c.id;
}

// sz at once, as a BBS starts it when asked for a file, racing the user's
// PgDn; sz while the window is open; sz after a menu prompt and the user's
// choice, with no key from the user. sz -e escapes every control character.
// sz -8 sends subpackets of up to 8 KB, more than the receiver takes: it
// refuses each and asks again, and sz halves its subpackets after repeated
// refusals. Where the line holds much in flight, that can use up the
// receiver's retries, and the transfer fails. Large files go unpaced.
const DownloadCase Downloads[] = {
    {"SzWithTheCall", "", "", PickZmodem, 65536},
    {"SzWhileTheWindowIsOpen", "", "sleep 1; ", PickZmodemSlowly, 20000},
    {"StartedByTheSender", "", "printf 'Main menu\\r\\nCommand? '; sleep 2; printf 'D\\r\\n'; ",
     AwaitMenu, 20000},
    {"SixtyFourMebibytesUnpaced", "", "sleep 1; ", SenderStarts, 64 << 20, false},
    {"EveryControlCharacterEscaped", "-e ", "sleep 1; ", SenderStarts, 65536},
    {"EveryControlCharacterEscapedUnpaced", "-e ", "sleep 1; ", SenderStarts, 1 << 20, false},
    {"EightKilobyteSubpackets", "-8 ", "sleep 1; ", SenderStarts, 65536, true,
     Outcome::WholeOrCleanFailure, ""},
    {"EightKilobyteSubpacketsUnpaced", "-8 ", "sleep 1; ", SenderStarts, 1 << 20, false,
     Outcome::WholeOrCleanFailure, ""},
    // The BBS's text before the download ends half way into a ZMODEM start.
    // Once it is shown the user opens the download; the BBS starts sz on
    // the receiver's first byte.
    {"AStartCutOffByTheTransferIsNotCompletedAfterIt", "",
     "printf '\\033[2J\\033[1;1H\\030B0'; dd bs=1 count=1 >/dev/null 2>&1; ",
     "waittext 48 0 \"\\x18B0\" timeout 30s\n"
     "key PgDn\nwaittext 166 44 \"Protocol\"\ntype \"z\"\nkey Enter\nkey Enter\n",
     20000, true, Outcome::Whole, ZeroFirstThenMenu},
};

// The receiver's cancel sequence: eight CAN, then ten backspaces.
const std::string CancelSequence = std::string(8, '\x18') + std::string(10, '\x08');

// The Error row of the status panel in a picture of the screen.
std::string errorRow(const std::filesystem::path& picture) {
    auto frame = std::make_unique<pc::IndexedFrame>();
    if (!pc::loadPng(picture, *frame)) {
        return "(no picture)";
    }
    std::string text = pc::readText(*frame, 310, 59, 18);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

class TransferZmodemDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(TransferZmodemDownload, SzsFileArrivesWithItsDate) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const DownloadCase& c = GetParam();
    TempDir dir("kavro-e2e-zmodem");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    const std::string sent = patterned(c.size, static_cast<uint32_t>(c.size));
    dir.write("peer/IN.BIN", sent);
    setDate(dir / "peer" / "IN.BIN", SenderDate);
    const std::string peer = std::string(c.beforeSz) + "sz -q -b " + c.szOptions +
                             "IN.BIN; echo $? >SZ.EXIT; " + c.afterSz;
    auto bridge = TelnetBridge::start(dir / "peer", {"sh", "-c", peer});
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port()) + c.steps;
    // The status panel names the protocol and then the file the sender
    // offers. The signal at the end of the transfer sounds while the panel
    // still shows how it ended.
    script += "waittext 166 44 \"Protocol\" timeout 30s\n";
    script += "waittext 166 59 \"Z-Modem\"\n";
    script += "waittext 182 59 \"IN.BIN\" timeout 30s\n";
    // Two minutes, and a second more for every 256 KiB, which a slow
    // machine with the sanitizers still moves unpaced.
    const auto transferSeconds = std::chrono::seconds(120 + (c.size >> 18));
    script += "waittone timeout " + std::to_string(transferSeconds.count()) + "s\n";
    script += "screenshot end.png\n";
    script +=
        c.outcome == Outcome::Whole ? windowClosedAndLeft() : windowClosedAndLeftWithTheCallUp();
    KavroRun how{
        .paced = c.paced, .environment = {}, .timeout = transferSeconds + std::chrono::minutes(1)};
    const RunResult r = runKavro(dir, script, how);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string received = dir.read("IN.BIN");
    const std::string shown = errorRow(dir / "end.png");
    if (received == sent || c.outcome == Outcome::Whole) {
        EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));
        EXPECT_EQ(dir.read("peer/SZ.EXIT"), "0\n");
        EXPECT_EQ(received.size(), sent.size());
        EXPECT_TRUE(received == sent) << "the received file differs from the sent one";
        EXPECT_EQ(dateOf(dir / "IN.BIN"), SenderDate);
        EXPECT_EQ(shown, "Transfer complet");
        return;
    }
    // A failure: the panel says why, the receiver sent the cancel sequence,
    // and what is on disk is the start of the file, shorter than the file.
    EXPECT_NE(shown, "");
    EXPECT_NE(shown, "Transfer complet");
    EXPECT_NE(bridge->fromCaller().find(CancelSequence), std::string::npos)
        << "the receiver did not send the cancel sequence";
    EXPECT_LT(received.size(), sent.size());
    EXPECT_TRUE(sent.starts_with(received)) << "what was kept is not the start of the file";
}

INSTANTIATE_TEST_SUITE_P(Sz, TransferZmodemDownload, ::testing::ValuesIn(Downloads),
                         [](const auto& c) { return std::string(c.param.id); });

struct UploadCase {
    const char* id;
    size_t size;
    bool paced;
};

class TransferZmodemUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(TransferZmodemUpload, OurFileArrivesWholeAtRzWithItsDate) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const UploadCase& c = GetParam();
    TempDir dir("kavro-e2e-zmodem");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    std::filesystem::create_directories(dir / "peer");
    const std::string sent = patterned(c.size, static_cast<uint32_t>(c.size));
    dir.write("UP.BIN", sent);
    setDate(dir / "UP.BIN", SenderDate);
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
    const RunResult r = runKavro(dir, script, c.paced ? KavroRun{} : Unpaced);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(15)), std::optional(0));
    const std::string received = dir.read("peer/up.bin");
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "rz's file differs from the sent one";
    EXPECT_EQ(dateOf(dir / "peer" / "up.bin"), SenderDate);
}

INSTANTIATE_TEST_SUITE_P(Rz, TransferZmodemUpload,
                         ::testing::Values(UploadCase{"Paced", 40000, true},
                                           UploadCase{"Unpaced", 4 << 20, false}),
                         [](const auto& c) { return std::string(c.param.id); });

}  // namespace
