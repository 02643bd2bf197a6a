// The engine's main block and the terminal's side of a transfer in one
// process: the terminal's serial port installed on COM1 of a machine on a
// call through the modem, its host service and StatusCallback in place
// (EngineLaunch), the engine receiving from sz on the far end. The file
// arrives, the status panel shows it as a person reads it, and the
// terminal's own receive queue works again at once afterwards.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/EngineMain.h"
#include "tests/engine/ModemCall.h"
#include "tests/support/TerminalTransferSide.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

class QuietSignals final : public transfer::TransferSignals {
public:
    void alert() override {}
    void showBadFilename() override {}
    void updateOnlineTime() override {}
    void delay(uint32_t) override {}
};

std::string readFile(const std::string& path) {
    std::ostringstream out;
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

class EngineWithTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveLrzsz()) {
            GTEST_SKIP() << "lrzsz is not installed";
        }
        ASSERT_TRUE(call.machine);
        ASSERT_TRUE(call.dial()) << "the call did not come up; the line gave \"" << call.received
                                 << "\"";
        serial::PortSetup setup;
        setup.comPort = 1;
        setup.rateOption = 9;
        side = std::make_unique<kavro::test::TerminalTransferSide>(*call.machine, setup, true,
                                                                   signals, "C:\\KAVRO.OVL");
    }
    void TearDown() override { side.reset(); }

    // Declared first: everything below refers to the machine.
    test::ModemCall call;
    QuietSignals signals;
    std::unique_ptr<kavro::test::TerminalTransferSide> side;
};

TEST_F(EngineWithTerminal, ADownloadShowsInThePanelAndTheTerminalReceivesAfterIt) {
    const std::string file = test::testFile(100 * 1024);
    call.farDirectory.write("PANEL.BIN", file);
    call.farEnd->startProgram({"sz", "-q", "-b", "PANEL.BIN"});
    side->launch().setMode(transfer::ZmodemMode::Receive);
    side->launch().install();
    EXPECT_EQ(EngineMain(*call.machine), 0);
    side->launch().remove();
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0);

    EXPECT_TRUE(readFile(call.drive.file("PANEL.BIN")) == file);
    EXPECT_EQ(std::string(side->downloadFile().begin(), side->downloadFile().begin() + 9),
              "PANEL.BIN");
    EXPECT_EQ(side->screenText(182, 59, 12), "PANEL.BIN   ") << "the download file field";
    EXPECT_EQ(side->screenText(310, 59, 18), "Transfer complet  ") << "the Error row";

    // The terminal's handler has its port again: the next bytes are its.
    const uint64_t before = side->rx().takenCount() + side->rx().count();
    call.farEnd->send("AFTER");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (side->rx().takenCount() + side->rx().count() < before + 5 &&
           std::chrono::steady_clock::now() < end) {
        call.machine->sleepFor(5ms);
    }
    std::string got;
    while (side->rx().count() > 0) {
        got.push_back(static_cast<char>(side->rx().get()));
    }
    EXPECT_NE(got.find("AFTER"), std::string::npos) << got;
}

}  // namespace
}  // namespace engine
