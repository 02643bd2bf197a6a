// What the terminal shows after a Z-Modem download in the real program,
// unpaced, against sz on a telnet BBS. A download that fails on a damaged
// line ends with the engine's cancel, and what sz had sent before it read
// the cancel is still on its way through the call's buffers: the terminal
// throws that away, and the BBS's next text shows without the rest of the
// file drawn before it. After a download that ends well the BBS's text,
// sent at once, is drawn whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "pc/ScreenCapture.h"
#include "tests/e2e_transfer/TelnetBridge.h"
#include "tests/e2e_transfer/ZmodemRunRig.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace transfer::test {
namespace {

using kavro::test::RunResult;
using kavro::test::TempDir;

// Lines of lower-case words and their numbers: file data a person would
// recognise on the screen, with no byte ZMODEM escapes.
std::string fileText(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "file data line " + std::to_string(100000 + line) + "\r\n";
    }
    text.resize(size);
    return text;
}

// The terminal's 24 rows in a picture of the screen (row 1 at pixel row 48).
std::string terminalText(const std::filesystem::path& picture) {
    auto frame = std::make_unique<pc::IndexedFrame>();
    if (!pc::loadPng(picture, *frame)) {
        return "(no picture)";
    }
    std::string text;
    for (int row = 0; row < 24; ++row) {
        text += pc::readText(*frame, 48 + row * 16, 0, 80) + "\n";
    }
    return text;
}

struct AftermathCase {
    const char* id;
    size_t fileBytes;
    // The BBS's sz command, with the line as the BBS gives it around it.
    const char* sender;
    // How often the BBS shows its menu once sz has ended.
    const char* menuEvery;
    // How soon the menu must show once the window has closed.
    int menuWithinSeconds;
    bool arrives;
};

const AftermathCase Cases[] = {
    // Past the first 256 KiB every letter reaches the caller in upper case
    // (unbuffered, so the line is not held up): the data's CRCs fail, and
    // so do the retries, until the engine gives up and cancels. What sz had
    // sent by then is thrown away until the line is quiet for half a
    // second, ten seconds at the most; the menu comes every two.
    {"DamagedLineFails", 4 * 1024 * 1024,
     "sz -q -b DATA.TXT | { stdbuf -o0 head -c 262144; stdbuf -o0 tr a-z A-Z; }", "2", 15, false},
    // The menu comes five times a second right behind the transfer, so
    // the line is never quiet for half a second: thrown away, it would show
    // only after ten seconds.
    {"WholeFileThenTextAtOnce", 256 * 1024, "sz -q -b DATA.TXT", "0.2", 8, true},
};

class TransferZmodemAftermath : public ::testing::TestWithParam<AftermathCase> {};

TEST_P(TransferZmodemAftermath, TheBbsNextTextShowsAndNoFileDataIsDrawn) {
    if (!haveLrzsz()) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    const AftermathCase& c = GetParam();
    TempDir dir("kavro-e2e-aftermath");
    writeConfig(dir);
    ASSERT_TRUE(kavro::test::placeEngine(dir));
    const std::string sent = fileText(c.fileBytes);
    dir.write("peer/DATA.TXT", sent);
    const std::string peer = std::string(c.sender) +
                             "; for i in $(seq 100); do "
                             "printf '\\033[10;1HBack at the menu'; sleep " +
                             c.menuEvery + "; done";
    auto bridge = TelnetBridge::start(dir / "peer", {"bash", "-c", peer});
    ASSERT_TRUE(bridge);

    std::string script = dialScript(bridge->port());
    script += ZmodemDownload;
    script += "waittext 182 59 \"DATA.TXT\" timeout 30s\n";
    script += "waitgone 166 44 \"Protocol\" timeout 120s\n";
    script += "waittext 192 0 \"Back at the menu\" timeout " + std::to_string(c.menuWithinSeconds) +
              "s\n";
    script += "screenshot after.png\n";
    script += "waittext 22 73 \"Online\"\n";
    script += Leave;
    const RunResult r = runKavro(dir, script, Unpaced);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string received = dir.read("DATA.TXT");
    if (c.arrives) {
        EXPECT_TRUE(received == sent) << "received " << received.size() << " bytes";
    } else {
        EXPECT_LT(received.size(), sent.size());
        EXPECT_TRUE(sent.starts_with(received)) << "what was kept is not the start of the file";
    }
    const std::string shown = terminalText(dir / "after.png");
    EXPECT_EQ(shown.find("FILE DATA"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("file data"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Download, TransferZmodemAftermath, ::testing::ValuesIn(Cases),
                         [](const auto& c) { return std::string(c.param.id); });

}  // namespace
}  // namespace transfer::test
