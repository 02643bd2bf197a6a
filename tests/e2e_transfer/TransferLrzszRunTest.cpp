// X-Modem and Y-Modem in the real program against lrzsz on a telnet BBS,
// through the real modem process: kavro dials, opens the window with PgUp
// or PgDn, and the files arrive whole (up to the 1Ah padding).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::haveLrzsz;
using kavro::test::LeaveProgram;
using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::TitleDismissed;
using kavro::test::typeDial;
using kavro::test::WaitOnline;
using transfer::test::TelnetBridge;

// A patterned file that never ends in the pad byte, so padding is told from data.
std::string unpadded(size_t size, uint32_t seed) {
    std::string s = kavro::test::patterned(size, seed);
    if (!s.empty() && s.back() == 0x1A)
        s.back() = 'z';
    return s;
}

::testing::AssertionResult sameUpToPadding(const std::string& sent, const std::string& received,
                                           size_t block) {
    if (received.size() < sent.size() || received.compare(0, sent.size(), sent) != 0) {
        return ::testing::AssertionFailure()
               << "data differs (sent " << sent.size() << ", got " << received.size() << ")";
    }
    const std::string tail = received.substr(sent.size());
    if (tail.size() >= block ||
        std::any_of(tail.begin(), tail.end(), [](char c) { return c != 0x1A; })) {
        return ::testing::AssertionFailure() << "padding of " << tail.size() << " bytes is wrong";
    }
    return ::testing::AssertionSuccess();
}

// 115200 bit/s; the transfer directories blank, so transfers run in the
// program's directory.
void writeConfig(const TempDir& dir, std::string_view downloadDirectory = "") {
    kavro::test::writeSettings(dir, [&](config::ConfigRecord& record) {
        record.setOption(config::Field::BaudRate, 9);
        putText(record.field(config::Field::UploadDirectory), "");
        putText(record.field(config::Field::DownloadDirectory), downloadDirectory);
    });
}

RunResult runKavro(const TempDir& dir, const std::string& script, bool paced) {
    std::vector<std::string> settings{kavro::test::modemSocketSetting(dir)};
    if (!paced)
        settings.push_back("com1.paced=no");
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    std::chrono::seconds(180));
}

std::string dialScript(uint16_t port) { return TitleDismissed + typeDial(port) + WaitOnline; }

struct Case {
    const char* name;
    bool upload;
    const char* hotKey;
    std::vector<std::string> peer;
    size_t block;
    size_t size;
    bool paced;
    const char* screenshot = nullptr;  // taken while the transfer runs
};

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    TempDir dir("kavro-e2e-xfer");
    writeConfig(dir);
    std::filesystem::create_directories(dir / "peer");
    const std::string sent = unpadded(c.size, static_cast<uint32_t>(c.size));
    dir.write(c.upload ? "UP.BIN" : "peer/IN.BIN", sent);
    auto bridge = TelnetBridge::start(dir / "peer", c.peer);
    ASSERT_TRUE(bridge);
    std::string script = dialScript(bridge->port());
    script += c.upload ? "key PgUp\n" : "key PgDn\n";
    script += "waittext 166 44 \"Protocol\"\n";
    script += std::string("type \"") + c.hotKey + "\"\nkey Enter\n";
    script += c.upload ? "type \"UP.BIN\\r\"\n" : "type \"DOWN.BIN\\r\"\n";
    script += "waittext 246 44 \"Bytes total\"\n";
    if (c.screenshot != nullptr) {
        script += "waitgone 262 59 \"         \" timeout 30s\nsleep 1s\n";
        script += std::string("screenshot ") + c.screenshot + "\n";
    }
    if (!c.upload)
        script += "waittext 310 59 \"Transfer complete\" timeout 150s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 150s\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, c.paced);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(bridge->waitForExit(std::chrono::seconds(10)), std::optional(0));
    EXPECT_TRUE(sameUpToPadding(sent, dir.read(c.upload ? "peer/OUT.BIN" : "DOWN.BIN"), c.block));
    if (c.screenshot != nullptr)
        kavro::test::keepScreens(dir, {c.screenshot});
}

// rx asks for the file at once and then only every 14 s. Started as the call
// comes up, its first request would reach the terminal before the upload is
// asked for; started a little later, as a user starts it on a BBS, the
// request comes while the window is open and the sender must take it.
std::vector<std::string> rxSoon(const char* options) {
    return {"sh", "-c", std::string("sleep 2; exec rx -q -b ") + options + " OUT.BIN"};
}

TEST(TransferLrzszRun, OurSendsArriveWholeAtRx) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const std::vector<Case> cases = {
        {"X-Modem, checksum, into rx", true, "x", rxSoon(""), 128, 3000, true},
        {"X-Modem, CRC, into rx -c", true, "x", rxSoon("-c"), 128, 3000, true},
        {"Y-Modem into rx's 1K receiver", true, "y", rxSoon("-c"), 1024, 5000, true},
        {"Y-Modem, 1 MiB unpaced", true, "y", rxSoon("-c"), 1024, 1 << 20, false},
    };
    for (const auto& c : cases) runCase(c);
}

TEST(TransferLrzszRun, SxsSendsArriveWhole) {
    if (!haveLrzsz())
        GTEST_SKIP() << "lrzsz is not installed";
    const std::vector<Case> cases = {
        {"X-Modem from sx", false, "x", {"sx", "-q", "-b", "IN.BIN"}, 128, 3000, true},
        {"Y-Modem from sx -k, 64 KiB at 115200",
         false,
         "y",
         {"sx", "-q", "-b", "-k", "IN.BIN"},
         1024,
         65536,
         true,
         "transfer-running.png"},
        {"Y-Modem from sx -k, 1 MiB unpaced",
         false,
         "y",
         {"sx", "-q", "-b", "-k", "IN.BIN"},
         1024,
         1 << 20,
         false},
    };
    for (const auto& c : cases) runCase(c);
}

TEST(TransferLrzszRun, DirectoriesThatCannotBeEnteredAreReported) {
    struct DirectoryCase {
        const char* directory;
        const char* message;
    };
    // A lower-case drive letter never names a drive.
    for (const DirectoryCase& c :
         {DirectoryCase{"c:\\", "Invalid Drive"}, DirectoryCase{"C:\\NO\\SUCH", "Invalid Path"}}) {
        SCOPED_TRACE(c.directory);
        TempDir dir("kavro-e2e-xfer");
        writeConfig(dir, c.directory);
        std::string script = TitleDismissed;
        script += "key PgDn\nwaittext 166 44 \"Protocol\"\n";
        script += "type \"x\"\nkey Enter\ntype \"DOWN.BIN\\r\"\n";
        script += std::string("waittext 243 19 \"") + c.message + "\"\nkey Enter\n";
        script += "waitgone 166 44 \"Protocol\"\n";
        script += LeaveProgram;
        const RunResult r = runKavro(dir, script, true);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "DOWN.BIN"));
    }
}

TEST(TransferLrzszRun, AsciiUploadGoesOutLineByLine) {
    auto server = kavro::test::LoopbackServer::start(kavro::test::LoopbackServer::Mode::Telnet,
                                                     "Editor ready\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-xfer");
    writeConfig(dir);
    // LF-only line ends, an empty line in the middle.
    dir.write("TEXT.TXT", "one\n\ntwo\n");
    std::string script = dialScript(server->port());
    script += "waittext 80 0 \"Editor ready\" timeout 30s\n";
    script +=
        "key PgUp\nwaittext 166 44 \"Protocol\"\ntype \"a\"\nkey Enter\ntype \"TEXT.TXT\\r\"\n";
    // The terminal is back in view while the text goes out.
    script += "waitgone 166 44 \"Protocol\" timeout 20s\nwait 2s\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Without BINARY the modem sends a bare CR as telnet's CR NUL.
    (void)server->waitForReceived(std::string("two\r\0", 5), std::chrono::seconds(5));
    std::string text = server->received();
    for (size_t at = text.find(std::string("\r\0", 2)); at != std::string::npos;
         at = text.find(std::string("\r\0", 2), at)) {
        text.erase(at + 1, 1);
        ++at;
    }
    EXPECT_EQ(text, "one\r \rtwo\r");
    server->hangUp();
}

}  // namespace
