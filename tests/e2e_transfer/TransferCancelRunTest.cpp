// Escape in the middle of a transfer in the real program, each protocol in
// each direction, against lrzsz on a telnet BBS through the real modem
// process: the panel says "User Abort", the far end stops (the BBS's menu
// comes only once its program has ended), and the terminal shows the menu
// and none of the rest of the transfer.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/ScreenCapture.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {
namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;

// Enough for half a minute at 115200 bit/s: the transfer is still running
// when Escape is pressed.
constexpr size_t FileBytes = 384 * 1024;

struct CancelCase {
    const char* name;
    bool upload;
    const char* hotKey;
    // The BBS's transfer program; it begins a moment after the call, as a
    // user starts it on a BBS, so its first request finds the window open.
    const char* peer;
};

const std::vector<CancelCase> Cases = {
    {"X-Modem download from sx", false, "x", "sx -q -b IN.BIN"},
    {"Y-Modem download from sx -k", false, "y", "sx -q -b -k IN.BIN"},
    {"Z-Modem download from sz", false, "z", "sz -q -b IN.BIN"},
    {"X-Modem upload into rx", true, "x", "rx -q -b OUT.BIN"},
    {"Y-Modem upload into rx -c", true, "y", "rx -q -b -c OUT.BIN"},
    {"Z-Modem upload into rz", true, "z", "rz -q -b"},
};

// The BBS: a line of its own, the transfer program, its exit status in
// PEER.EXIT, then, after a pause, its menu at row 10 of the terminal.
std::string bbs(const CancelCase& c) {
    return std::string("printf 'Transfer ready\\r\\n'; sleep 2; ") + c.peer +
           "; echo $? >PEER.EXIT; sleep 3; printf '\\033[10;1HBack at the menu'; sleep 20";
}

std::string script(const CancelCase& c, uint16_t port) {
    std::string s = dialScript(port);
    s += "waittext 80 0 \"Transfer ready\" timeout 30s\n";
    s += c.upload ? "key PgUp\n" : "key PgDn\n";
    s += "waittext 166 44 \"Protocol\"\n";
    s += std::string("type \"") + c.hotKey + "\"\nkey Enter\n";
    s += c.upload ? "type \"UP.BIN\\r\"\n" : "type \"DOWN.BIN\\r\"\n";
    s += "waittext 246 44 \"Bytes total\" timeout 30s\n";
    // Data has been acknowledged: the transfer is under way.
    s += "waitgone 262 59 \"         \" timeout 30s\n";
    s += "waitgone 262 59 \"        0\" timeout 30s\n";
    s += "key Esc\n";
    s += "waittext 310 59 \"User Abort\" timeout 30s\n";
    s += "waitgone 166 44 \"Protocol\" timeout 30s\n";
    s += "waittext 192 0 \"Back at the menu\" timeout 40s\n";
    s += "waittext 22 73 \"Online\"\n";
    s += "screenshot after.png\n";
    s += Leave;
    return s;
}

TEST(TransferCancelRun, EscapeStopsTheFarEndAndTheTerminalShowsWhatFollows) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    for (const CancelCase& c : Cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("kavro-e2e-cancel");
        writeConfig(dir);
        ASSERT_TRUE(kavro::test::placeEngine(dir));
        std::filesystem::create_directories(dir / "peer");
        dir.write(c.upload ? "UP.BIN" : "peer/IN.BIN", patterned(FileBytes, 7));
        auto bridge = TelnetBridge::start(dir / "peer", {"sh", "-c", bbs(c)});
        ASSERT_TRUE(bridge);
        const RunResult r = runKavro(dir, script(c, bridge->port()));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        // The far end knew it was cancelled: it failed, and it ended.
        const std::string status = dir.read("peer/PEER.EXIT");
        EXPECT_FALSE(status.empty()) << "the far end did not end";
        EXPECT_NE(status, "0\n") << "the far end took the transfer as done";
        // Rows 0 to 3 hold the dial, CONNECT, the BBS's line and what came
        // before the window opened; below them only the menu.
        auto frame = std::make_unique<pc::IndexedFrame>();
        if (!pc::loadPng(dir / "after.png", *frame)) {
            ADD_FAILURE() << "no picture after the transfer";
            continue;
        }
        // The cursor stands after the menu's text.
        for (int row = 4; row < 24; ++row) {
            if (row != 9) {
                EXPECT_EQ(pc::readText(*frame, 48 + 16 * row, 0, 80), std::string(80, ' '))
                    << "row " << row;
            }
        }
        EXPECT_EQ(pc::readText(*frame, 48 + 16 * 9, 0, 16), "Back at the menu");
        bridge->requestHangUp();
    }
}

}  // namespace
}  // namespace transfer::test
