// The DOS shell in the real program: kavro headless with the real modem
// process on a call to a telnet server on loopback, the interpreter a real
// /bin/sh on the text console.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "phonebook/PhoneEntry.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::AtTheTerminal;
using kavro::test::LeaveProgram;
using kavro::test::LoopbackServer;
using kavro::test::numberedLines;
using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::typeDial;
using kavro::test::waitFor;

// C: and the current directory are the test's folder, where the shell's
// commands run and the program's files lie. The interpreter is /bin/sh with
// a prompt of its own, whatever the user's shell.
RunResult runKavro(const TempDir& dir, const std::string& script,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> settings{"drives.C=" + dir.path().string(),
                                      "drives.workdir=" + dir.path().string(),
                                      kavro::test::modemSocketSetting(dir)};
    settings.insert(settings.end(), extra.begin(), extra.end());
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    120s, {{"SHELL", "/bin/sh"}, {"PS1", "> "}});
}

std::string oneEntryBook() {
    phonebook::PhoneEntry e;
    putText(e.name(), "Loopback BBS");
    putText(e.phone(), "127.0.0.1");
    putText(e.dialString(), "ATDT");
    const std::array<uint8_t, 7> comm{1, 3, 1, 1, 1, 3, 2};
    std::copy(comm.begin(), comm.end(), e.commSettings().begin());
    e.setDefaultSettings(1);
    return {e.bytes.begin(), e.bytes.end()};
}

// Text row R of the text console is at pixel row 40 + 16 R.
constexpr const char* ExitLine =
    "waittext 40 0 \"Type \\\"EXIT\\\" to return to KavroTerm ...\" timeout 20s\n";

TEST(ShellRun, AltJRunsTheShellAndExitBringsBackTheCallAsItWas) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, numberedLines(60));
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-shell");
    const std::string book = oneEntryBook();
    dir.write("KAVRO.FON", book);

    std::string script = AtTheTerminal;
    script += typeDial(server->port());
    script += "waittext 400 0 \"line 59\" timeout 30s\n";
    script += "waittext 22 73 \"Online\" timeout 20s\n";
    script += "key Alt-J\n";
    script += ExitLine;
    script += "type \"echo hi\\r\"\nwaittext 56 0 \"hi\"\n";
    // Tells the test the shell is up; the remote sends while it runs.
    script += "type \"touch shell-up\\r\"\nsleep 2s\n";
    script += "type \"exit\\r\"\n";
    // The frame, the status area, the terminal and then what came meanwhile.
    script += "waittext 440 1 \"Dial\" timeout 20s\n";
    script += "waittext 6 69 \"2400\"\n";
    script += "waittext 22 73 \"Online\"\n";
    script += "waittext 22 67 \"00:0\"\n";
    script += "waittext 400 0 \"sent during the shell\" timeout 20s\n";
    script += "waittext 384 0 \"line 59\"\n";
    // The phone book and the scroll-back as before.
    script +=
        "key Alt-D\nwaittext 182 9 \"Loopback BBS\"\nkey Esc\nwaitgone 182 9 \"Loopback BBS\"\n";
    script += "key Alt-B\nwaittext 460 1 \"Write\"\n";
    script += "type \"w\"\nwaittext 245 20 \"\\\\KAVRO.BAC\"\nkey Enter\n";
    script += "waitgone 245 20 \"\\\\KAVRO.BAC\"\nkey Esc\nwaitgone 460 1 \"Write\"\n";
    // Jump-OS on the exit menu runs the same shell.
    script += "key Alt-X\nwaittext 460 17 \"Jump-OS\"\nkey j\n";
    script += ExitLine;
    script += "type \"exit\\r\"\nwaittext 440 1 \"Dial\" timeout 20s\n";
    script += "waittext 400 0 \"sent during the shell\"\n";
    script += LeaveProgram;

    std::thread remote([&] {
        if (waitFor([&] { return std::filesystem::exists(dir / "shell-up"); }, 60s)) {
            server->send("sent during the shell\r\n");
        }
    });
    const RunResult r = runKavro(dir, script);
    remote.join();
    server->hangUp();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dir.read("KAVRO.FON"), book);
    const std::string back = dir.read("KAVRO.BAC");
    EXPECT_NE(back.find(numberedLines(60) + "sent during the shell\r\n"), std::string::npos)
        << back;
}

}  // namespace
