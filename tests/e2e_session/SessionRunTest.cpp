// End-to-end session functions: kavro headless with the real kavro-modem
// process, calling and answering telnet peers on 127.0.0.1.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::LoopbackServer;
using kavro::test::RunResult;
using kavro::test::TempDir;

// C: is the test's own folder, so "\KAVRO.BAC" and "\KAVRO.LOG" land there.
RunResult runKavro(const TempDir& dir, const std::string& script, std::vector<std::string> extra = {}) {
    std::vector<std::string> settings{"com1.socket=" + (dir.path() / "modem" / "com1.sock").string(),
                                      "drives.C=" + dir.path().string(), "drives.workdir=" + dir.path().string()};
    settings.insert(settings.end(), extra.begin(), extra.end());
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    std::chrono::seconds(120));
}

// Screenshots the runs take for docs/screens; copied there when
// KAVRO_SCREENS_DIR names a folder (regenerating the pictures).
void keepScreens(const TempDir& dir, const std::vector<std::string>& names) {
    const char* out = std::getenv("KAVRO_SCREENS_DIR");
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        if (out != nullptr) {
            std::filesystem::copy_file(dir / name, std::filesystem::path(out) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

void writeConfig(const TempDir& dir, const std::function<void(config::ConfigRecord&)>& change) {
    config::ConfigRecord record;
    change(record);
    const auto bytes = record.bytes();
    dir.write("KAVRO.INI", std::string(bytes.begin(), bytes.end()));
}

constexpr const char* Started = "wait 500ms\nkey a\nwaittext 440 1 \"Dial\"\n";
constexpr const char* LeaveProgram = "key Alt-X\nwaittext 460 17 \"Jump-OS\"\nkey e\nexit 0 timeout 20s\n";

std::string numberedLines(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += "line " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
    }
    return text;
}

std::string dialCommand(const LoopbackServer& server) {
    return "type \"ATDT127.0.0.1:" + std::to_string(server.port()) + "\\r\"\n";
}

TEST(SessionRun, BackWindowPagesAndWritesTheBackFile) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, numberedLines(60));
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-back");
    std::string script = Started;
    script += dialCommand(*server);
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
    writeConfig(dir, [](config::ConfigRecord& r) { r.setOption(config::Field::LocalEcho, 1); });
    // An earlier session ended with the Ctrl-Z of an old editor.
    dir.write("KAVRO.LOG", std::string("earlier\r\n\x1a"));
    std::string script = Started;
    script += "type \"ATDTraw:127.0.0.1:" + std::to_string(server->port()) + "\\r\"\n";
    script += "waittext 22 73 \"Online\" timeout 30s\n";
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
    if (typed) server->send(remote);
    const RunResult r = program.get();
    ASSERT_TRUE(typed);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    server->hangUp();
    keepScreens(dir, {"log-dialog.png"});
    EXPECT_EQ(dir.read("KAVRO.LOG"), "earlier\r\ntyped\r" + remote);
}

}  // namespace
