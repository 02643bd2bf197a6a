// End-to-end session functions: kavro headless with the real kavro-modem
// process, calling and answering telnet peers on 127.0.0.1.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::AtTheTerminal;
using kavro::test::keepScreens;
using kavro::test::LeaveProgram;
using kavro::test::LoopbackServer;
using kavro::test::numberedLines;
using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::typeDial;
using kavro::test::waitFor;
using kavro::test::WaitOnline;
using kavro::test::writeSettings;

// C: is the test's own folder, so "\KAVRO.BAC" and "\KAVRO.LOG" land there.
// Without extra settings COM1 has the modem, its socket in the test's folder.
RunResult runKavro(const TempDir& dir, const std::string& script,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> settings{"drives.C=" + dir.path().string(),
                                      "drives.workdir=" + dir.path().string()};
    if (extra.empty())
        settings.push_back(kavro::test::modemSocketSetting(dir));
    settings.insert(settings.end(), extra.begin(), extra.end());
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    std::chrono::seconds(120));
}

// The caller of an answered call: raw TCP to the modem's listening port.
class Caller {
public:
    ~Caller() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Retries until the modem listens (it opens the port once told to answer).
    bool connectTo(uint16_t port, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return true;
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void send(std::string_view text) const { (void)!::write(m_fd, text.data(), text.size()); }
    // Reads until the text has arrived, or with an empty text until the far
    // end closes the connection; false at the timeout.
    bool readUntil(std::string_view text, std::chrono::milliseconds timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (!text.empty() && m_received.find(text) != std::string::npos)
                return true;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                return text.empty();
            m_received.append(buffer, static_cast<size_t>(got));
        }
        return false;
    }
    const std::string& received() const { return m_received; }

private:
    int m_fd = -1;
    std::string m_received;
};

TEST(SessionRun, BackWindowPagesAndWritesTheBackFile) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, numberedLines(60));
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-back");
    std::string script = AtTheTerminal;
    script += typeDial(server->port());
    // The last line sits on row 22, the cursor below it.
    script += "waittext 400 0 \"line 59\" timeout 30s\n";
    script += "key Alt-B\nwaittext 460 1 \"Write\"\nwaittext 460 9 \"Clear\"\n";
    script += "waittext 400 0 \"line 59\"\n";
    // A page is 23 lines: row 0 now shows what was 23 lines above the screen.
    script += "key PgUp\nwaittext 48 0 \"line 14\"\n";
    script += "screenshot back-window.png\n";
    script += "key Down\nwaittext 48 0 \"line 15\"\n";
    script += "key Up Up\nwaittext 48 0 \"line 13\"\n";
    script += "key End\nwaittext 48 0 \"line 37\"\n";
    script += "key PgDn\nwaittext 48 0 \"line 37\"\n";
    script += "type \"w\"\nwaittext 245 20 \"\\\\KAVRO.BAC\"\n";
    script += "screenshot back-write.png\n";
    script += "key Enter\nwaitgone 245 20 \"\\\\KAVRO.BAC\"\nwaittext 400 0 \"line 59\"\n";
    // "Clear" leaves only the screen, also when the window opens again.
    script += "type \"c\"\nkey PgUp\nwaittext 48 0 \"line 37\"\n";
    script += "key Esc\nwaitgone 460 1 \"Write\"\nkey Alt-B\nwaittext 460 1 \"Write\"\n";
    script += "key Home\nwaittext 48 0 \"line 37\"\n";
    script += "key Esc\nwaitgone 460 1 \"Write\"\n";
    // The terminal is back as it was.
    script += "waittext 400 0 \"line 59\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    server->hangUp();
    keepScreens(dir, {"back-window.png", "back-write.png"});

    const std::string back = dir.read("KAVRO.BAC");
    // Every line of the call, in order, ending with the screen's last rows.
    const size_t first = back.find("line 00\r\n");
    ASSERT_NE(first, std::string::npos) << back;
    EXPECT_NE(back.find(numberedLines(60), first), std::string::npos);
    EXPECT_EQ(back.substr(back.size() - 9), "line 59\r\n");
}

TEST(SessionRun, LogHoldsReceivedBytesRawAndTheLocalEcho) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Raw, "Welcome\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-log");
    writeSettings(dir, [](config::ConfigRecord& r) { r.setOption(config::Field::LocalEcho, 1); });
    // An earlier session ended with the Ctrl-Z of an old editor.
    dir.write("KAVRO.LOG", std::string("earlier\r\n\x1a"));
    std::string script = AtTheTerminal;
    script += typeDial(server->port(), "raw:");
    script += WaitOnline;
    script += "key Alt-L\nwaittext 245 20 \"\\\\KAVRO.LOG\"\n";
    script += "screenshot log-dialog.png\n";
    script += "key Enter\nwaitgone 245 20 \"\\\\KAVRO.LOG\"\n";
    script += "type \"typed\\r\"\n";
    // The test sends the remote text once the typed line has arrived.
    script += "waittext 48 0 \"Red text\" timeout 30s\n";
    script += "key Alt-L\nwaittext 272 19 \"Closing ...\"\nwaittext 245 19 \"\\\\KAVRO.LOG\"\n";
    script += "waitgone 272 19 \"Closing ...\"\n";
    script += "type \"not logged\"\n";
    script += LeaveProgram;
    auto program = std::async(std::launch::async, [&] { return runKavro(dir, script); });
    const bool typed = server->waitForReceived("typed\r", std::chrono::seconds(60));
    const std::string remote = "\x1b[2J\x1b[H\x1b[1;31mRed text\x1b[0m\r\n";
    if (typed)
        server->send(remote);
    const RunResult r = program.get();
    ASSERT_TRUE(typed);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    server->hangUp();
    keepScreens(dir, {"log-dialog.png"});
    // The box frame, x 141-498 by y 178-301: the mascot on its top edge leaves it whole.
    kavro::test::expectFrameWhole(dir, "log-dialog.png", {141, 498, 178, 301, 1});
    EXPECT_EQ(dir.read("KAVRO.LOG"), "earlier\r\ntyped\r" + remote);
}

TEST(SessionRun, AnswerModeTakesACallChatsAndHangsUp) {
    const uint16_t port = kavro::test::closedPort();
    ASSERT_NE(port, 0);
    TempDir dir("kavro-e2e-answer");
    dir.write("kavro-pc.ini", "[modem]\nlisten = 127.0.0.1:" + std::to_string(port) +
                                  "\nlisten-protocol = raw\nring-interval-ms = 300\n");
    writeSettings(dir, [](config::ConfigRecord& r) {
        putText(r.field(config::Field::AutoAnswer), "ATS0=1^M");
    });
    std::string script = AtTheTerminal;
    script += "key Alt-A\n";
    script += "waittext 48 0 \"ATS0=1\" timeout 20s\nwaittext 64 0 \"OK\" timeout 20s\n";
    script += "screenshot answering.png\n";
    // The test's caller dials in now.
    script += "waittext 96 0 \"RING\" timeout 30s\n";
    script += "waittext 128 0 \"CONNECT 2400\" timeout 30s\n";
    script += WaitOnline;
    // A log is open through the chat; none of the chat reaches it.
    script +=
        "key Alt-L\nwaittext 245 20 \"\\\\KAVRO.LOG\"\nkey Enter\nwaitgone 245 20 "
        "\"\\\\KAVRO.LOG\"\n";
    script += "key Alt-T\nwaittext 460 1 \"Hangup\"\ntype \"c\"\n";
    script += "waittext 296 1 \"Chat\"\nwaittext 296 20 \"ESC to Abort\"\n";
    script += "screenshot chat-open.png\n";
    script += "waittext 48 0 \"hello from afar\" timeout 30s\n";
    // The caller answers once the typed line has reached it.
    script +=
        "type \"hi there\\r\"\nwaittext 320 0 \"hi there\"\nwaittext 64 0 \"got it\" timeout 30s\n";
    script += "screenshot chat-mode.png\n";
    script += "key Esc\nwaitgone 296 1 \"Chat\"\n";
    // The terminal is back as before, none of the chat in it.
    script += "waittext 128 0 \"CONNECT 2400\"\nwaitgone 48 0 \"hello\"\n";
    script += "key Alt-L\nwaittext 272 19 \"Closing ...\"\nwaitgone 272 19 \"Closing ...\"\n";

    script += "key Alt-H\nwaitgone 22 73 \"Online\" timeout 30s\n";
    script += LeaveProgram;
    auto program = std::async(std::launch::async, [&] { return runKavro(dir, script); });
    Caller caller;
    const bool answering = waitFor([&] { return std::filesystem::exists(dir / "answering.png"); },
                                   std::chrono::seconds(60));
    const bool connected = answering && caller.connectTo(port, std::chrono::seconds(30));
    const bool chatting =
        connected && waitFor([&] { return std::filesystem::exists(dir / "chat-open.png"); },
                             std::chrono::seconds(60));
    if (chatting)
        caller.send("hello from afar\r\n");
    const bool heard = chatting && caller.readUntil("hi there\r", std::chrono::seconds(60));
    if (heard)
        caller.send("got it\r\n");
    const bool closed = heard && caller.readUntil("", std::chrono::seconds(60));
    const RunResult r = program.get();
    ASSERT_TRUE(connected) << r.out << r.err;
    ASSERT_TRUE(chatting) << r.out << r.err;
    EXPECT_TRUE(heard);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Each log dialog pauses the caller with XOFF (13h) and resumes it with
    // XON (11h) around the chat's one line.
    EXPECT_EQ(caller.received(), "\x13\x11hi there\r\x13\x11");
    EXPECT_TRUE(std::filesystem::exists(dir / "KAVRO.LOG"));
    EXPECT_EQ(dir.read("KAVRO.LOG"), "");
    keepScreens(dir, {"chat-mode.png"});
}

// With the modem told to ignore DTR, only the hang-up string can end the
// call: a pause, the escape to command mode, a pause, ATH0 and Enter.
TEST(SessionRun, HangUpStringEndsACallThatOutlivesTheDtrDrop) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "Hello\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-hangup");
    writeSettings(dir, [](config::ConfigRecord& r) {
        putText(r.field(config::Field::ModemInit), "AT&D0^M");
        putText(r.field(config::Field::ModemHangup), "~~~+++~~~ATH0^M");
    });
    std::string script = AtTheTerminal;
    script += "waittext 64 0 \"OK\" timeout 20s\n";
    script += typeDial(server->port());
    script += WaitOnline;
    script += "key Alt-H\nwaittext 460 1 \"Hangup\"\n";
    script += "waitgone 22 73 \"Online\" timeout 30s\nwaitgone 460 1 \"Hangup\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(server->waitForClient(std::chrono::seconds(1)));
    EXPECT_FALSE(server->clientConnected());
}

TEST(SessionRun, TerminalMenuOpensAndEscRunsNothing) {
    TempDir dir("kavro-e2e-menu");
    std::string script = AtTheTerminal;
    script += "key Alt-T\nwaittext 460 1 \"Hangup\"\nwaittext 460 10 \"Answermode\"\n";
    script += "waittext 460 23 \"Logfile\"\nwaittext 460 33 \"Chat\"\nwaittext 460 40 \"Upload\"\n";
    script += "waittext 460 49 \"Download\"\n";
    script += "screenshot terminal-menu.png\n";
    script += "key Esc\nwaitgone 460 1 \"Hangup\"\n";
    // The menu bar's "Terminal" opens it too; "l" runs the log dialog.
    script += "key Alt-M\nwaittext 440 1 \"Dial\"\ntype \"t\"\nwaittext 460 1 \"Hangup\"\n";
    script +=
        "type \"l\"\nwaittext 245 20 \"\\\\KAVRO.LOG\"\nkey Esc\nwaitgone 245 20 "
        "\"\\\\KAVRO.LOG\"\n";
    script += "waitgone 460 1 \"Hangup\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, {"com1.attach=none"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Esc in the log dialog opened nothing.
    EXPECT_FALSE(std::filesystem::exists(dir / "KAVRO.LOG"));
    kavro::test::expectScreensAsInDocs(dir, {"terminal-menu.png"});
}

TEST(SessionRun, PrintScreenOfAnEmptyScreenPrintsBlankLines) {
    TempDir dir("kavro-e2e-print");
    std::string script = AtTheTerminal;
    script += "key PrtSc\nwait 200ms\n";
    script += LeaveProgram;
    const RunResult r = runKavro(
        dir, script, {"com1.attach=none", "printer.target=file:" + (dir / "printed.txt").string()});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string expected;
    for (int i = 0; i < 24; ++i) expected += std::string(80, ' ') + "\r\n";
    EXPECT_EQ(dir.read("printed.txt"), expected);
}

}  // namespace
