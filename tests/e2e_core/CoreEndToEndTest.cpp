// The real kavro, headless (and in a real window under Xvfb), with the real
// modem process and a telnet server on loopback; and with a cable peer as
// the modem to see the control lines at start and exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "config/ConfigRecord.h"
#include "pc/ScreenCapture.h"
#include "pc/serial/CablePeer.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/XServer.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::LoopbackServer;
using kavro::test::RunOptions;
using kavro::test::RunResult;
using kavro::test::TempDir;

constexpr int Cols = 80;
constexpr size_t PlaneBytes = 65536;

// The colour index of pixel (x, y) in a dumpplanes file.
int pixelColour(const std::string& planes, int x, int y) {
    const size_t offset = static_cast<size_t>(y * Cols + x / 8);
    const int bit = 7 - x % 8;
    int colour = 0;
    for (size_t p = 0; p < 4; ++p) {
        colour |= ((static_cast<uint8_t>(planes[p * PlaneBytes + offset]) >> bit) & 1) << p;
    }
    return colour;
}

// The colours used in one 8 x 16 cell, as a bit set.
uint32_t cellColours(const std::string& planes, int y, int col) {
    uint32_t seen = 0;
    for (int dy = 0; dy < 16; ++dy) {
        for (int dx = 0; dx < 8; ++dx) {
            seen |= 1U << pixelColour(planes, col * 8 + dx, y + dy);
        }
    }
    return seen;
}

// The pixels of the figure at the top left (rows 0..44, columns 0..10).
std::string figureArea(const std::string& planes) {
    std::string area;
    for (size_t p = 0; p < 4; ++p) {
        for (int y = 0; y < 45; ++y) {
            area.append(planes, p * PlaneBytes + static_cast<size_t>(y * Cols), 11);
        }
    }
    return area;
}

std::string kavroIni(std::string_view initString) {
    config::ConfigRecord record;
    auto init = record.field(config::Field::ModemInit);
    std::copy(initString.begin(), initString.end(), init.begin());
    return {record.bytes().begin(), record.bytes().end()};
}

std::string describe(const RunResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.err + r.out; }

enum class Display : uint8_t { Headless, Window };

// A private X server for the window runs.
class Xvfb {
public:
    bool start(std::string& error) {
        m_server = kavro::test::XServer::start(error);
        return m_server != nullptr;
    }
    // Empty for the headless runs, which start no server.
    std::string display() const { return m_server ? m_server->display() : std::string(); }

private:
    std::unique_ptr<kavro::test::XServer> m_server;
};

RunResult runKavro(const TempDir& dir, const std::string& script, Display display, const std::string& xDisplay = {}) {
    if (display == Display::Headless) {
        return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, {"window.display=headless"},
                                        {}, 90s);
    }
    dir.write("run.script", script);
    RunOptions options;
    options.arguments = {"--pc-program-dir", dir.path().string(), "--pc-script", (dir / "run.script").string(),
                         "--pc-set", "window.display=window"};
    options.workingDirectory = dir.path();
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment = {{"DISPLAY", xDisplay}, {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    options.timeout = 90s;
    return kavro::test::runProcess(kavro::test::builtProgram("kavro"), options);
}

class CallThroughTheModem : public ::testing::TestWithParam<Display> {};

// Start without KAVRO.INI, dial the loopback BBS by hand, talk, and see the
// remote hang up.
TEST_P(CallThroughTheModem, DialTalkAndRemoteHangUp) {
    Xvfb x;
    if (GetParam() == Display::Window) {
        std::string error;
        ASSERT_TRUE(x.start(error)) << "Xvfb is a test dependency (scripts/install-deps.sh --tests): " << error;
    }
    const std::string greeting = "\x1b[1;33mWelcome\x1b[0m to the loopback BBS\r\n";
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, greeting);
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-core");
    auto modem = kavro::test::startModemFor(dir);
    ASSERT_TRUE(modem);
    ASSERT_TRUE(std::filesystem::exists(kavro::test::modemSocketOf(dir))) << modem->err();

    // The remote hangs up once it has the user's line.
    std::thread remote([&] {
        if (server->waitForReceived("hello\r", 60s)) {
            server->hangUp();
        }
    });

    const std::string dial = "ATDT 127.0.0.1:" + std::to_string(server->port());
    const std::string script =
        "key Space\n"
        "waittext 6 69 \"2400\"\n"
        "waittext 6 74 \"N\"\n"
        "waittext 6 76 \"8\"\n"
        "waittext 6 78 \"1\"\n"
        "dumpplanes idle.planes\n"
        "type \"" + dial + "\\r\"\n"
        "waittext 48 0 \"" + dial + "\"\n"
        "waittext 22 73 \"Online\" timeout 20s\n"
        "waittext 22 67 \"00:00\"\n"
        "waittext 80 0 \"Welcome to the loopback BBS\" timeout 20s\n"
        "wait 500ms\n"
        "dumpplanes online.planes\n"
        "type \"hello\\r\"\n"
        "waitgone 22 73 \"Online\" timeout 20s\n"
        "waitgone 22 67 \"00:00\"\n"
        "wait 1s\n"
        "dumpplanes offline.planes\n"
        "key Alt-X\n"
        "key Enter\n"
        "exit 0 timeout 10s\n";
    const RunResult run = runKavro(dir, script, GetParam(), x.display());
    server->hangUp();
    remote.join();
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_NE(server->received().find("hello\r"), std::string::npos) << server->received();

    const std::string idle = dir.read("idle.planes");
    const std::string online = dir.read("online.planes");
    const std::string offline = dir.read("offline.planes");
    ASSERT_GE(online.size(), 4 * PlaneBytes);
    ASSERT_GE(idle.size(), 4 * PlaneBytes);
    ASSERT_GE(offline.size(), 4 * PlaneBytes);
    // Bold yellow "Welcome", then light grey after the reset.
    constexpr uint32_t Yellow = 1U << 14;
    constexpr uint32_t LightGrey = 1U << 7;
    EXPECT_EQ(cellColours(online, 80, 0), Yellow | 1U);
    EXPECT_EQ(cellColours(online, 80, 7), 1U);  // the blank after "Welcome"
    EXPECT_EQ(cellColours(online, 80, 8), LightGrey | 1U);
    // The figure shows the call, and the idle pose again after it.
    EXPECT_NE(figureArea(online), figureArea(idle));
    EXPECT_EQ(figureArea(offline), figureArea(idle));
    modem->signal(SIGTERM);
    EXPECT_TRUE(modem->waitFor(5s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Displays, CallThroughTheModem, ::testing::Values(Display::Headless, Display::Window),
                         [](const auto& p) { return p.param == Display::Headless ? "Headless" : "Window"; });

// A call kept up by one run is found by the next: the modem holds it while
// no program is attached, and the second start must not talk to the remote
// as if it were the modem.
TEST(KeptCall, SecondStartFindsTheCallAndSendsNoInitString) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "kept call\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-kept");
    dir.write("KAVRO.INI", kavroIni("ATZ^M"));
    auto modem = kavro::test::startModemFor(dir);
    ASSERT_TRUE(modem);
    const std::string dial = "ATDT 127.0.0.1:" + std::to_string(server->port());
    const RunResult first = runKavro(dir,
                                     "key Space\n"
                                     "waittext 6 69 \"2400\"\n"
                                     "type \"" + dial + "\\r\"\n"
                                     "waittext 22 73 \"Online\" timeout 20s\n"
                                     "key Alt-X\n"
                                     "key Enter\n"
                                     "exit 0 timeout 10s\n",
                                     Display::Headless);
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    ASSERT_TRUE(server->clientConnected());
    const RunResult second = runKavro(dir,
                                      "key Space\n"
                                      "waittext 22 73 \"Online\" timeout 10s\n"
                                      "waittext 22 67 \"00:00\"\n"
                                      "wait 1s\n"
                                      "key Alt-X\n"
                                      "key Enter\n"
                                      "exit 0 timeout 10s\n",
                                      Display::Headless);
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_TRUE(server->clientConnected());
    EXPECT_EQ(server->received().find("ATZ"), std::string::npos) << server->received();
    server->hangUp();
    modem->signal(SIGTERM);
    EXPECT_TRUE(modem->waitFor(5s).has_value());
}

// The online clock of a kept call counts from the call's connect, not from
// the second start: the modem tells the program how old the call is. The
// second run sets its clock 56 s on once it is online, so the clock shows
// 00:01 only if the first run's 8 s are counted too.
TEST(KeptCall, OnlineClockCountsOnFromTheConnect) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "kept call\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-kept-clock");
    auto modem = kavro::test::startModemFor(dir);
    ASSERT_TRUE(modem);
    const std::string dial = "ATDT 127.0.0.1:" + std::to_string(server->port());
    const RunResult first = runKavro(dir,
                                     "key Space\n"
                                     "waittext 6 69 \"2400\"\n"
                                     "type \"" + dial + "\\r\"\n"
                                     "waittext 22 73 \"Online\" timeout 20s\n"
                                     "wait 8s\n"
                                     "key Alt-X\n"
                                     "key Enter\n"
                                     "exit 0 timeout 10s\n",
                                     Display::Headless);
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    const RunResult second = kavro::test::runHeadless(
        kavro::test::builtProgram("kavro"),
        "settime 2026-01-01 10:00:00\n"
        "key Space\n"
        "waittext 22 73 \"Online\" timeout 20s\n"
        "screenshot connected.png\n"
        "settime 2026-01-01 10:00:56\n"
        "wait 1500ms\n"
        "screenshot later.png\n"
        "key Alt-X\n"
        "key Enter\n"
        "exit 0 timeout 10s\n",
        dir, {"window.display=headless"}, {}, 90s);
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    // The online time, hours and minutes, at y 22, columns 67-71.
    auto onlineTime = [&](const char* name) {
        auto frame = std::make_unique<pc::IndexedFrame>();
        return pc::loadPng(dir / name, *frame) ? pc::readText(*frame, 22, 67, 5) : "no picture";
    };
    EXPECT_EQ(onlineTime("connected.png"), "00:00");
    EXPECT_EQ(onlineTime("later.png"), "00:01");
    EXPECT_TRUE(server->clientConnected());
    server->hangUp();
    modem->signal(SIGTERM);
    EXPECT_TRUE(modem->waitFor(5s).has_value());
}

// The modem end of the cable is a test peer, so the lines kavro sets are
// visible after it has gone.
struct CableRun : ::testing::Test {
    void startPeer(bool carrier, std::string_view initString = "ATZ^M") {
        std::string error;
        peer = pc::serial::CablePeer::listen(dir / "peer.sock", error);
        ASSERT_TRUE(peer) << error;
        using namespace pc::cable;
        peer->setLines(static_cast<uint8_t>(DceLine::Cts | DceLine::Dsr | (carrier ? DceLine::Dcd : 0)));
        dir.write("kavro-pc.ini", "[com1]\nattach = cable:" + (dir / "peer.sock").string() + "\n");
        dir.write("KAVRO.INI", kavroIni(initString));
    }
    std::string received() const {
        const auto bytes = peer->received();
        return {bytes.begin(), bytes.end()};
    }

    TempDir dir{"kavro-e2e-cable"};
    std::unique_ptr<pc::serial::CablePeer> peer;
};

TEST_F(CableRun, CarrierAtStartSendsNoInitAndExitKeepsTheCall) {
    startPeer(true);
    const RunResult run = runKavro(dir,
                                   "key Space\n"
                                   "waittext 22 73 \"Online\"\n"
                                   "waittext 22 67 \"00:00\"\n"
                                   "key Alt-X\n"
                                   "key Enter\n"
                                   "exit 0 timeout 10s\n",
                                   Display::Headless);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(received(), "");
    using namespace pc::cable;
    ASSERT_TRUE(peer->dteLines().has_value());
    EXPECT_EQ(*peer->dteLines() & (DteLine::Dtr | DteLine::Rts), DteLine::Dtr | DteLine::Rts);
}

TEST_F(CableRun, NoCarrierSendsInitAndExitDropsTheLines) {
    startPeer(false);
    const RunResult run = runKavro(dir,
                                   "key Space\n"
                                   "waittext 6 69 \"2400\"\n"
                                   "wait 500ms\n"
                                   "key Alt-X\n"
                                   "key Enter\n"
                                   "exit 0 timeout 10s\n",
                                   Display::Headless);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(received(), "ATZ\r");
    using namespace pc::cable;
    ASSERT_TRUE(peer->waitForDteLines([](uint8_t l) { return (l & (DteLine::Dtr | DteLine::Rts)) == 0; }, 5000ms));
}

// The init string field is 40 characters; all of them are sent.
TEST_F(CableRun, AFortyCharacterInitStringReachesTheModemWhole) {
    const std::string init = "AT&F&C1&D2S7=60S11=50X4E1Q0V1L2M1S0=0H^M";
    ASSERT_EQ(init.size(), 40u);
    startPeer(false, init);
    const RunResult run = runKavro(dir,
                                   "key Space\n"
                                   "waittext 6 69 \"2400\"\n"
                                   "wait 1s\n"
                                   "key Alt-X\n"
                                   "key Enter\n"
                                   "exit 0 timeout 10s\n",
                                   Display::Headless);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(received(), "AT&F&C1&D2S7=60S11=50X4E1Q0V1L2M1S0=0H\r");
}

// From the end of start-up the terminal runs behind every wait: what the
// modem sends while the main menu is open shows at once, the menu still open.
TEST_F(CableRun, TheTerminalRunsBehindAnOpenMenuFromStartUp) {
    startPeer(false);
    auto run = std::async(std::launch::async, [&] {
        return runKavro(dir,
                        "key Space\n"
                        "waittext 6 69 \"2400\"\n"
                        "wait 500ms\n"
                        "key Alt-M\n"
                        "wait 200ms\n"
                        "screenshot menu.png\n"
                        "waittext 48 0 \"RING\" timeout 20s\n"
                        // eXit of the main menu: only an open menu takes it.
                        "type \"x\"\n"
                        "waittext 460 17 \"Jump-OS\"\n"
                        "key e\n"
                        "exit 0 timeout 10s\n",
                        Display::Headless);
    });
    (void)kavro::test::waitFor([&] { return std::filesystem::exists(dir / "menu.png"); }, 20s);
    peer->send(std::string("RING\r\n"));
    const RunResult r = run.get();
    EXPECT_EQ(r.exitCode, 0) << describe(r);
}

TEST(StartUp, TooLittleMemoryShowsInsufficientMemoryAndEnds) {
    TempDir dir("kavro-e2e-memory");
    dir.write("kavro-pc.ini", "[com1]\nattach = none\n");
    const RunResult run = kavro::test::runHeadless(kavro::test::builtProgram("kavro"),
                                                   "waittext 243 19 \"Insufficient memory\"\n"
                                                   "key Enter\n"
                                                   "exit 0 timeout 10s\n",
                                                   dir, {"window.display=headless", "memory.conventional=256"}, {},
                                                   60s);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
}

}  // namespace
