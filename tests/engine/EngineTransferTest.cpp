// The engine's main block end to end in one process: the host service on
// INT 10h of a headless machine, the engine on the machine's COM1, the call
// through the modem process to a telnet server running lrzsz. Files cross
// whole in both directions; a failed transfer leaves its text on the
// engine's console; however the run ends, the port is the terminal's again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/EngineMain.h"
#include "pc/Script.h"
#include "pc/detail/ProgramEnd.h"
#include "tests/engine/ModemCall.h"
#include "tests/engine/RecordingHost.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using test::Com1Base;
using test::findFile;
using test::readFile;

constexpr uint16_t PicMask = 0x21;

class EngineTransfer : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!test::haveLrzsz()) {
            GTEST_SKIP() << "lrzsz is not installed";
        }
        ASSERT_TRUE(call.machine);
        ASSERT_TRUE(call.dial()) << "the call did not come up; the line gave \"" << call.received
                                 << "\"";
        machine().setVideoMode(pc::VideoMode::Text80x25);
        // The port as the terminal leaves it while the engine runs.
        bus().out8(Com1Base + 1, 0x00);
        bus().out8(Com1Base + 4, 0x0B);
        bus().out8(PicMask, 0xB8);
        host = std::make_unique<test::RecordingHost>(machine());
        host->portBase = Com1Base;
        host->irq = test::Com1Irq;
    }
    void TearDown() override { host.reset(); }

    pc::Machine& machine() { return *call.machine; }
    pc::PortBus& bus() { return call.machine->ports(); }

    void expectPortAsTheTerminalLeftIt() {
        EXPECT_EQ(bus().in8(Com1Base + 1), 0x00);
        EXPECT_EQ(bus().in8(Com1Base + 4), 0x0B);
        EXPECT_EQ(bus().in8(PicMask), 0xB8);
        EXPECT_FALSE(machine().cpu().getVector(0x0C));
    }

    // The engine's text screen, blanks and NULs at the end dropped.
    std::string console() {
        std::string text;
        for (const uint16_t cell : machine().vga().textCells()) {
            text.push_back(static_cast<char>(cell & 0xFF));
        }
        const size_t end = text.find_last_not_of(std::string(" \0", 2));
        return end == std::string::npos ? "" : text.substr(0, end + 1);
    }

    // The last report of a code, if any.
    const test::HostReport* lastReport(uint8_t code) const {
        const test::HostReport* found = nullptr;
        for (const test::HostReport& report : host->reports) {
            if (report.code == code) {
                found = &report;
            }
        }
        return found;
    }

    // Paced, the line runs at 115200 bit/s: smaller files keep the run short.
    bool paced() const { return GetParam(); }
    size_t fileSize() const { return paced() ? 24 * 1024 : 300 * 1024; }

    test::ModemCall call{GetParam()};
    std::unique_ptr<test::RecordingHost> host;
};

TEST_P(EngineTransfer, DownloadFromSzArrivesWhole) {
    const std::string file = test::testFile(fileSize());
    call.farDirectory.write("DOWN.BIN", file);
    call.farEnd->startProgram({"sz", "-q", "-b", "DOWN.BIN"});
    host->mode = 'E';
    EXPECT_EQ(EngineMain(machine()), 0);
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0) << "sz ends content";

    const auto received = findFile(call.drive.path(), "DOWN.BIN");
    ASSERT_FALSE(received.empty()) << "no file in the current directory";
    EXPECT_TRUE(readFile(received) == file)
        << "received " << readFile(received).size() << " of " << file.size() << " bytes";
    EXPECT_EQ(host->requests, (std::vector<uint8_t>{5, 6, 8, 7, 4, 1, 2, 0}));
    ASSERT_NE(lastReport(0x0A), nullptr);
    EXPECT_EQ(lastReport(0x0A)->text, "DOWN.BIN");
    ASSERT_NE(lastReport(0x10), nullptr);
    EXPECT_EQ(lastReport(0x10)->value32, file.size());
    ASSERT_NE(lastReport(0x0F), nullptr);
    EXPECT_EQ(lastReport(0x0F)->value32, file.size());
    EXPECT_EQ(console(), "") << "two line ends and no failure text";
    expectPortAsTheTerminalLeftIt();
}

TEST_P(EngineTransfer, UploadIntoRzArrivesWhole) {
    const std::string file = test::testFile(fileSize() + 77);
    call.drive.write("UP.BIN", file);
    call.farEnd->startProgram({"rz", "-q", "-y", "-b"});
    host->mode = 'S';
    host->uploadName = "UP.BIN";
    EXPECT_EQ(EngineMain(machine()), 0);
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0) << "rz ends content";

    const auto received = findFile(call.farDirectory.path(), "UP.BIN");
    ASSERT_FALSE(received.empty()) << "rz stored nothing";
    EXPECT_TRUE(readFile(received) == file)
        << "received " << readFile(received).size() << " of " << file.size() << " bytes";
    ASSERT_FALSE(host->reports.empty());
    EXPECT_EQ(host->reports.front().code, 0x04) << "the name is asked for first";
    ASSERT_NE(lastReport(0x0F), nullptr);
    EXPECT_EQ(lastReport(0x0F)->value32, file.size());
    EXPECT_EQ(console(), "");
    expectPortAsTheTerminalLeftIt();
}

TEST_P(EngineTransfer, AFailedTransferWritesItsTextToTheConsole) {
    // The far end hangs up: the receiver finds no carrier.
    call.farEnd->hangUp();
    const auto end = std::chrono::steady_clock::now() + 10s;
    while ((bus().in8(Com1Base + 6) & 0x80) != 0 && std::chrono::steady_clock::now() < end) {
        machine().sleepFor(5ms);
    }
    ASSERT_EQ(bus().in8(Com1Base + 6) & 0x80, 0) << "carrier still up";
    host->mode = 'E';
    EXPECT_EQ(EngineMain(machine()), 0);
    EXPECT_EQ(console().substr(0, 18),
              "\x9A"
              "bertragungsfehler");
    EXPECT_EQ(machine().vga().textCursorRow(), 2) << "then two line ends";
    EXPECT_EQ(machine().vga().textCursorCol(), 0);
    expectPortAsTheTerminalLeftIt();
}

TEST_P(EngineTransfer, ARunEndedMidTransferGivesThePortBack) {
    // A receiver that waits for a sender who never comes; the run is ended
    // from outside while it waits.
    pc::Script script;
    const auto error = pc::Script::parse(
        "sleep 700ms\nend\n", std::filesystem::path(call.drive.path()) / "end.script", script);
    ASSERT_FALSE(error) << error->text();
    machine().runScript(std::make_unique<pc::ScriptRunner>(std::move(script)));
    host->mode = 'E';
    bool ended = false;
    try {
        (void)EngineMain(machine());
    } catch (const pc::detail::ProgramEnd& end) {
        ended = end.reason == pc::detail::ProgramEnd::Reason::ScriptEnd;
    }
    EXPECT_TRUE(ended) << "the run did not end inside the engine";
    expectPortAsTheTerminalLeftIt();
}

INSTANTIATE_TEST_SUITE_P(Line, EngineTransfer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& line) {
                             return line.param ? "Paced" : "Unpaced";
                         });

}  // namespace
}  // namespace engine
