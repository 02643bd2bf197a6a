// External transfer programs in the real program: Protocol 1 set up for
// lrzsz, run from the transfer windows and by its Autostart String, against
// lrzsz on a telnet BBS through the real modem process; and the command line
// built from a hostile file name, run by a real /bin/sh.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::AtTheTerminal;
using kavro::test::haveLrzsz;
using kavro::test::LeaveProgram;
using kavro::test::patterned;
using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::TitleDismissed;
using kavro::test::typeDial;
using kavro::test::WaitOnline;
using transfer::test::TelnetBridge;

struct Protocol1 {
    std::string_view directory;
    std::string_view upload;
    std::string_view download;
    std::string_view autostart;
};

// 115200 bit/s; blank transfer directories; Protocol 1 as given.
void writeConfig(const TempDir& dir, const Protocol1& p) {
    kavro::test::writeSettings(dir, [&](config::ConfigRecord& record) {
        record.setOption(config::Field::BaudRate, 9);
        for (const auto& field :
             {config::Field::UploadDirectory, config::Field::DownloadDirectory}) {
            putText(record.field(field), "");
        }
        auto protocol = record.field(config::Field::Protocol1);
        namespace P = config::ProtocolField;
        putText(protocol.subspan(P::Name.offset, P::Name.size), "Lrzsz");
        putText(protocol.subspan(P::Directory.offset, P::Directory.size), p.directory);
        putText(protocol.subspan(P::CommandUpload.offset, P::CommandUpload.size), p.upload);
        putText(protocol.subspan(P::CommandDownload.offset, P::CommandDownload.size), p.download);
        putText(protocol.subspan(P::Autostart.offset, P::Autostart.size), p.autostart);
    });
}

// C: is the test's folder; the interpreter /bin/sh, with `path` in front of
// PATH when given.
RunResult runKavro(const TempDir& dir, const std::string& script, std::vector<std::string> extra,
                   const std::string& path = {}) {
    std::vector<std::string> settings{"drives.C=" + dir.path().string(),
                                      "drives.workdir=" + dir.path().string()};
    settings.insert(settings.end(), extra.begin(), extra.end());
    std::vector<std::pair<std::string, std::string>> environment{{"SHELL", "/bin/sh"}};
    if (!path.empty()) {
        const char* inherited = std::getenv("PATH");
        environment.emplace_back("PATH", path + ":" + (inherited ? inherited : ""));
    }
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    180s, environment);
}

// The child runs with the text screen up; the frame is back once it ended.
constexpr const char* BackFromTheChild =
    "sleep 1s\nwaittext 440 1 \"Dial\" timeout 120s\nsleep 1s\n";

enum class Start : uint8_t { UploadWindow, DownloadWindow, AutostartString };

struct LrzszCase {
    const char* name;
    Start start;
    std::vector<std::string> peer;  // the BBS's end of the call
    size_t size;
};

class ExternalLrzsz : public ::testing::TestWithParam<LrzszCase> {
protected:
    // The bridge writes to a peer that may have ended: a failed write, not
    // the end of the test.
    void SetUp() override { ::signal(SIGPIPE, SIG_IGN); }
};

TEST_P(ExternalLrzsz, TheFileArrivesByteForByte) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is a test dependency (scripts/install-deps.sh --tests)";
    const LrzszCase& c = GetParam();
    TempDir dir("kavro-e2e-external");
    writeConfig(dir, {"C:\\XFER", "sz -b *F", "rz -b", "rz^M"});
    std::filesystem::create_directories(dir / "XFER");
    std::filesystem::create_directories(dir / "peer");
    const std::string sent = patterned(c.size, static_cast<uint32_t>(c.size));
    const bool upload = c.start == Start::UploadWindow;
    dir.write(upload ? "XFER/UP.BIN" : "peer/IN.BIN", sent);
    auto bridge = TelnetBridge::start(dir / "peer", c.peer);
    ASSERT_TRUE(bridge);

    std::string script = AtTheTerminal + typeDial(bridge->port()) + WaitOnline;
    switch (c.start) {
        case Start::UploadWindow:
            // The fifth item of the upload list: Protocol 1.
            script += "key PgUp\nwaittext 166 44 \"Protocol\"\nkey Down Down Down Down Enter\n";
            script += "key Enter\ntype \"UP.BIN\\r\"\n";
            break;
        case Start::DownloadWindow:
            script += "key PgDn\nwaittext 166 44 \"Protocol\"\nkey Down Down Down Enter\n";
            script += "key Enter Enter\n";
            break;
        case Start::AutostartString:
            // Any key at the BBS starts its sender, which begins with "rz\r".
            script += "type \"go\"\n";
            break;
    }
    script += BackFromTheChild;
    script += "waittext 22 73 \"Online\"\n";
    script += LeaveProgram;
    const RunResult r =
        runKavro(dir, script, {kavro::test::modemSocketSetting(dir), "com1.paced=no"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(30s), std::optional<int>(0));
    const std::string got = dir.read(upload ? "peer/UP.BIN" : "XFER/IN.BIN");
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the received file differs from the one sent";
}

// The BBS's sender waits for a first byte from the caller, so that it only
// starts once the caller's receiver (or its Autostart String) is ready.
const std::vector<std::string> GatedSender = {"sh", "-c",
                                              "head -c 1 >/dev/null; exec sz -b IN.BIN"};

INSTANTIATE_TEST_SUITE_P(
    Starts, ExternalLrzsz,
    ::testing::Values(LrzszCase{"UploadWindow", Start::UploadWindow, {"rz", "-b"}, 40000},
                      LrzszCase{"DownloadWindow", Start::DownloadWindow, GatedSender, 40000},
                      LrzszCase{"AutostartString", Start::AutostartString, GatedSender, 40000}),
    [](const auto& p) { return std::string(p.param.name); });

// A file name the shell would read as more than one word stays one word:
// the program named by the template gets it as its only argument, and
// nothing in it runs.
TEST(ExternalCommand, AHostileFileNameRunsNoSecondCommand) {
    struct Case {
        const char* typed;  // the upload file field, 12 characters at most
    };
    for (const Case c :
         {Case{"A;TOUCH X"}, Case{"$(TOUCH X)"}, Case{"`TOUCH X`"}, Case{"A|TOUCH X"}}) {
        SCOPED_TRACE(c.typed);
        TempDir dir("kavro-e2e-hostile");
        // TOUCH makes a file for each of its arguments, so the test sees
        // both what the template ran and anything the name ran.
        dir.write("bin/TOUCH", "#!/bin/sh\nfor a; do : > \"$a\"; done\n");
        ::chmod((dir / "bin" / "TOUCH").c_str(), 0755);
        std::filesystem::create_directories(dir / "XFER");
        writeConfig(dir, {"C:\\XFER", "TOUCH *F", "", ""});
        std::string script = TitleDismissed;
        script += "key PgUp\nwaittext 166 44 \"Protocol\"\nkey Down Down Down Down Enter\n";
        std::string typed = c.typed;
        std::string escaped;
        for (char ch : typed) {
            if (ch == '"' || ch == '\\')
                escaped += '\\';
            escaped += ch;
        }
        script += "key Enter\ntype \"" + escaped + "\\r\"\n";
        script += BackFromTheChild;
        script += "waitgone 166 44 \"Protocol\"\n";
        script += LeaveProgram;
        const RunResult r = runKavro(dir, script, {"com1.attach=none"}, (dir / "bin").string());
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(std::filesystem::exists(dir / "XFER" / typed))
            << "the template's command did not run";
        EXPECT_FALSE(std::filesystem::exists(dir / "XFER" / "X"));
        EXPECT_FALSE(std::filesystem::exists(dir / "X"));
    }
}

}  // namespace
