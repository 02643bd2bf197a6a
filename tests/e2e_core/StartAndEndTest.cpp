// The real kavro's start and end: SIGTERM, SIGHUP and SIGINT end it as Exit
// does (exit code 0, files as they were, a call kept up for the next start),
// closing the window on the title screen opens the exit menu, and a second
// kavro on a program folder in use is not started.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LeftModems.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::ChildProcess;
using kavro::test::LoopbackServer;
using kavro::test::RunOptions;
using kavro::test::RunResult;
using kavro::test::TempDir;

// Returns the bytes of a settings record that is as constructed except for initString, copied to
// the start of the modem init field. Tests use the result both as the file kavro loads and as the
// reference for comparing the file afterwards.
std::string kavroIni(std::string_view initString) {
    config::ConfigRecord record;
    auto init = record.field(config::Field::ModemInit);
    // The copy is bounded only by initString, so the caller must pass one that fits the field. A
    // shorter string leaves the rest of the field as the record's constructor set it.
    std::copy(initString.begin(), initString.end(), init.begin());
    return {record.bytes().begin(), record.bytes().end()};
}

// Starts kavro headless on dir with the script; the script's "screenshot
// ready.png" says when the test may send its signal.
std::unique_ptr<ChildProcess> startKavro(const TempDir& dir, const std::string& script) {
    // The script lies in the program folder itself, so each start on the same folder replaces the
    // one before. The process is returned still running: the caller must check the pointer, then
    // end it or wait for it.
    dir.write("run.script", script);
    RunOptions options;
    options.arguments = {"--pc-program-dir", dir.path().string(),
                         "--pc-script",      (dir / "run.script").string(),
                         "--pc-set",         "window.display=headless"};
    options.workingDirectory = dir.path();
    return ChildProcess::start(kavro::test::builtProgram("kavro"), options);
}

// Polls for up to 30 s and returns false if the file never appears. It proves only that the file
// exists, not that it is fully written, which is enough for a ready mark whose contents nobody
// reads.
bool waitForFile(const std::filesystem::path& path) {
    return kavro::test::waitFor([&] { return std::filesystem::exists(path); }, 30s);
}

// The parameter is the signal number to send.
class EndSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndSignal, EndsLikeExitWithTheFilesAsTheyWere) {
    TempDir dir("kavro-e2e-signal");
    const std::string ini = kavroIni("");
    // 210 bytes, all 0x01. The test only needs contents it can compare byte for byte after the
    // run.
    const std::string fon(2 * 105, '\x01');
    dir.write("KAVRO.INI", ini);
    dir.write("KAVRO.FON", fon);
    dir.write("KAVRO.KEY", "ATZ^M\r\n");
    // The screenshot comes after the wait for the status text, so the signal cannot arrive before
    // start-up has got that far. The closing exit line keeps the script waiting while the test
    // sends it.
    auto kavro = startKavro(dir,
                            "key Space\n"
                            "waittext 6 69 \"2400\"\n"
                            "screenshot ready.png\n"
                            "exit 0 timeout 60s\n");
    ASSERT_TRUE(kavro);
    ASSERT_TRUE(waitForFile(dir / "ready.png")) << kavro->err();
    kavro->signal(GetParam());
    // Empty if kavro is still running after 20 s, so this must be asserted before the code is
    // read.
    const std::optional<int> code = kavro->waitFor(20s);
    ASSERT_TRUE(code.has_value()) << kavro->err();
    EXPECT_EQ(*code, 0) << kavro->err();
    EXPECT_EQ(dir.read("KAVRO.INI"), ini);
    EXPECT_EQ(dir.read("KAVRO.FON"), fon);
    EXPECT_EQ(dir.read("KAVRO.KEY"), "ATZ^M\r\n");
}

// sigabbrev_np is a GNU extension that gives the name without its prefix, SIGTERM as "TERM". The
// result is plain letters, as a gtest parameter name needs.
INSTANTIATE_TEST_SUITE_P(Signals, EndSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

// From inside a dialog the end is the same: the page's unsaved changes are
// dropped, the file stays as it was.
TEST(EndSignalInADialog, TermOnASetupPageEndsWithTheFileAsItWas) {
    TempDir dir("kavro-e2e-signal-page");
    const std::string ini = kavroIni("");
    dir.write("KAVRO.INI", ini);
    // ATZ is typed into the init string field but not confirmed, and the screenshot follows it, so
    // the page is open with a changed field when the signal comes.
    auto kavro = startKavro(dir,
                            "key Space\n"
                            "waittext 6 69 \"2400\"\n"
                            "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"s\"\n"
                            "waittext 150 4 \"Modem Init String\"\n"
                            "type \"ATZ\"\n"
                            "screenshot ready.png\n"
                            "exit 0 timeout 60s\n");
    ASSERT_TRUE(kavro);
    ASSERT_TRUE(waitForFile(dir / "ready.png")) << kavro->err();
    kavro->signal(SIGTERM);
    const std::optional<int> code = kavro->waitFor(20s);
    ASSERT_TRUE(code.has_value()) << kavro->err();
    EXPECT_EQ(*code, 0) << kavro->err();
    // Had the page been saved on the way out, the file would now hold ATZ and differ from the
    // bytes written above.
    EXPECT_EQ(dir.read("KAVRO.INI"), ini);
}

// With the real modem: SIGTERM while online keeps the call, and the next
// start finds it.
TEST(EndSignalWithModem, TermKeepsTheCallForTheNextStart) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "kept call\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-term");
    dir.write("KAVRO.INI", kavroIni("ATZ^M"));
    // The modem is a process of the test's own, started before kavro, so it can go on holding the
    // call when kavro ends.
    auto modem = kavro::test::startModemFor(dir);
    ASSERT_TRUE(modem);
    ASSERT_TRUE(std::filesystem::exists(kavro::test::modemSocketOf(dir)));
    auto kavro = startKavro(dir,
                            "key Space\n"
                            "waittext 6 69 \"2400\"\n"
                            "type \"ATDT 127.0.0.1:" +
                                std::to_string(server->port()) +
                                "\\r\"\n"
                                "waittext 22 73 \"Online\" timeout 20s\n"
                                "screenshot ready.png\n"
                                "exit 0 timeout 60s\n");
    ASSERT_TRUE(kavro);
    ASSERT_TRUE(waitForFile(dir / "ready.png")) << kavro->err();
    kavro->signal(SIGTERM);
    const std::optional<int> code = kavro->waitFor(20s);
    ASSERT_TRUE(code.has_value()) << kavro->err();
    EXPECT_EQ(*code, 0) << kavro->err();
    EXPECT_TRUE(server->clientConnected());
    // This script never dials, so "Online" can only come from the call the first run left behind.
    const RunResult second = kavro::test::runHeadless(kavro::test::builtProgram("kavro"),
                                                      "key Space\n"
                                                      "waittext 22 73 \"Online\" timeout 10s\n"
                                                      "key Alt-X\n"
                                                      "key Enter\n"
                                                      "exit 0 timeout 10s\n",
                                                      dir, {"window.display=headless"}, {}, 60s);
    EXPECT_EQ(second.exitCode, 0) << second.err << second.out;
    EXPECT_TRUE(server->clientConnected());
    server->hangUp();
    modem->signal(SIGTERM);
    EXPECT_TRUE(modem->waitFor(5s).has_value());
}

// A run that ends with the call up leaves its detached modem holding the
// call: the test's folder, as it goes, ends that modem, so a test that stops
// early (passing or failing) leaves nothing running behind it.
TEST(LeftModem, TheFolderEndsTheModemARunLeftWithTheCallUp) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "held call\r\n");
    ASSERT_TRUE(server);
    // Held by pointer so that the folder can be destroyed in the middle of the test, while the
    // server is still there to see the call drop.
    auto dir = std::make_unique<TempDir>("kavro-e2e-left-modem");
    dir->write("KAVRO.INI", kavroIni("ATZ^M"));
    // No modem is started by the test here; the one looked up below belongs to the run. The script
    // stops with "end" while online, without hanging up first.
    const RunResult run = kavro::test::runHeadless(
        kavro::test::builtProgram("kavro"),
        std::string("key Space\nwaittext 6 69 \"2400\"\n") + kavro::test::typeDial(server->port()) +
            kavro::test::WaitOnline + "end\n",
        *dir, {"window.display=headless", kavro::test::modemSocketSetting(*dir)}, {}, 60s);
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // The process id has to be taken while the folder still exists, since the lookup goes by its
    // path.
    const std::vector<pid_t> modems = kavro::test::modemsServing(dir->path());
    // Fatal, because front() below needs an entry.
    ASSERT_EQ(modems.size(), 1u) << "the run's modem";
    EXPECT_TRUE(server->clientConnected()) << "the call outlives the run";
    dir.reset();
    EXPECT_TRUE(kavro::test::processEnded(modems.front()));
    // The server learns of the closed connection a little after the modem has gone, so this is
    // polled instead of checked once.
    EXPECT_TRUE(kavro::test::waitFor([&] { return !server->clientConnected(); }, 10s))
        << "the call ended with the modem";
}

// No key is sent before the close, so it reaches the title screen. The menu text must then appear,
// and "e" must end the program with code 0.
TEST(TitleScreen, ClosingTheWindowOpensTheExitMenu) {
    TempDir dir("kavro-e2e-title-close");
    const RunResult run = kavro::test::runHeadless(kavro::test::builtProgram("kavro"),
                                                   "close\n"
                                                   "waittext 460 17 \"Jump-OS\" timeout 10s\n"
                                                   "key e\n"
                                                   "exit 0 timeout 10s\n",
                                                   dir, {"window.display=headless"}, {}, 60s);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
}

// The files are loaded in the start-up order: settings, phone book, macros
// (seen as the order in which the host opens them).
TEST(StartUp, LoadsSettingsThenPhoneBookThenMacros) {
    TempDir dir("kavro-e2e-order");
    dir.write("KAVRO.INI", kavroIni(""));
    dir.write("KAVRO.FON", std::string(105, '\x01'));
    dir.write("KAVRO.KEY", "ATZ^M\r\n");
    // Non-blocking, so that the read loop below stops with an error once the queue is empty
    // instead of hanging. The watch is added after the three files are written, which keeps the
    // test's own opens out of the list.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
    const RunResult run = kavro::test::runHeadless(kavro::test::builtProgram("kavro"),
                                                   "key Space\n"
                                                   "waittext 6 69 \"2400\"\n"
                                                   "key Alt-X\n"
                                                   "key Enter\n"
                                                   "exit 0 timeout 10s\n",
                                                   dir, {"window.display=headless"}, {}, 60s);
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    std::vector<std::string> opened;
    // Events are read in place through a cast pointer, so the buffer needs the alignment of the
    // event struct.
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event for the watched folder itself carries no name and has len 0.
            const std::string name = event->len > 0 ? event->name : "";
            // Only the first open of each file counts: INI, INI, FON, KEY is recorded as INI, FON,
            // KEY.
            if (name.starts_with("KAVRO.") &&
                std::find(opened.begin(), opened.end(), name) == opened.end()) {
                opened.push_back(name);
            }
            // Events vary in size, as len covers the name with its padding. KAVRO.INI with its
            // terminator takes 10 bytes, padded to 16, so the step is 16 + 16 = 32.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(opened, (std::vector<std::string>{"KAVRO.INI", "KAVRO.FON", "KAVRO.KEY"}));
}

TEST(SecondRun, OnAFolderInUseIsNotStarted) {
    TempDir dir("kavro-e2e-second");
    auto first = startKavro(dir,
                            "key Space\n"
                            "waittext 6 69 \"2400\"\n"
                            "screenshot ready.png\n"
                            "exit 0 timeout 60s\n");
    ASSERT_TRUE(first);
    ASSERT_TRUE(waitForFile(dir / "ready.png")) << first->err();
    // The second script goes in a folder of its own, leaving the one in use untouched.
    TempDir other("kavro-e2e-second-script");
    other.write("end.script", "end\n");
    RunOptions options;
    options.arguments = {"--pc-program-dir", dir.path().string(),
                         "--pc-script",      (other / "end.script").string(),
                         "--pc-set",         "window.display=headless"};
    options.timeout = 30s;
    const RunResult second = kavro::test::runProcess(kavro::test::builtProgram("kavro"), options);
    EXPECT_EQ(second.exitCode, 2);
    EXPECT_NE(second.err.find("another kavro is using the program folder " + dir.path().string() +
                              "; not started"),
              std::string::npos)
        << second.err;
    // The first run must have ended, not merely been signalled, before the folder is tried again.
    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitFor(20s).has_value());
    // Once the first has ended the folder is free again.
    const RunResult third = kavro::test::runProcess(kavro::test::builtProgram("kavro"), options);
    // The options are the same as for the refused run, so the only difference is that the first
    // kavro has gone.
    EXPECT_EQ(third.exitCode, 0) << third.err;
}

}  // namespace
