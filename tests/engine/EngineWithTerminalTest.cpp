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
#include "pc/ScreenCapture.h"
#include "serial/SerialPort.h"
#include "tests/engine/ModemCall.h"
#include "transfer/EngineLaunch.h"
#include "transfer/StatusPanel.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/Pointer.h"
#include "ui/ToolkitPlatform.h"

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
        ASSERT_TRUE(call.dial()) << "the call did not come up";
        pc::Machine& machine = *call.machine;
        platform = std::make_unique<ui::MachinePlatform>(machine);
        display = std::make_unique<ui::Display>(machine.vga());
        pointer = std::make_unique<ui::Pointer>(*platform);
        panel = std::make_unique<transfer::StatusPanel>(*display);
        lines = std::make_unique<serial::FlowControl>(machine.ports());
        rx = std::make_unique<serial::RxQueue>(*lines, machine.cpu());
        tx = std::make_unique<serial::TxQueue>(*lines);
        port =
            std::make_unique<serial::SerialPort>(machine.cpu(), machine.ports(), *lines, *rx, *tx);
        serial::PortSetup setup;
        setup.comPort = 1;
        setup.rateOption = 9;
        port->installPort(setup);
        port->programLine(setup);
        machine.setVideoMode(pc::VideoMode::Graphics640x480);
        display->setFont(ui::ownFont());
        panel->draw();
        launch = std::make_unique<transfer::EngineLaunch>(
            transfer::EngineParts{machine, *port, "C:\\KAVRO.OVL"},
            transfer::StatusTargets{*panel, *pointer, uploadFile, downloadFile, [] {}}, signals);
    }
    void TearDown() override {
        launch.reset();
        port.reset();
    }

    std::string screenText(int y, int col, int length) {
        pc::IndexedFrame frame;
        call.machine->vga().render(frame, false);
        return pc::readText(frame, y, col, length);
    }

    // Declared first: everything below refers to the machine.
    test::ModemCall call;
    std::unique_ptr<ui::MachinePlatform> platform;
    std::unique_ptr<ui::Display> display;
    std::unique_ptr<ui::Pointer> pointer;
    std::unique_ptr<transfer::StatusPanel> panel;
    std::unique_ptr<serial::FlowControl> lines;
    std::unique_ptr<serial::RxQueue> rx;
    std::unique_ptr<serial::TxQueue> tx;
    std::unique_ptr<serial::SerialPort> port;
    std::array<uint8_t, 12> uploadFile{};
    std::array<uint8_t, 12> downloadFile{};
    QuietSignals signals;
    std::unique_ptr<transfer::EngineLaunch> launch;
};

TEST_F(EngineWithTerminal, ADownloadShowsInThePanelAndTheTerminalReceivesAfterIt) {
    const std::string file = test::testFile(100 * 1024);
    call.farDirectory.write("PANEL.BIN", file);
    call.farEnd->startProgram({"sz", "-q", "-b", "PANEL.BIN"});
    launch->setMode(transfer::ZmodemMode::Receive);
    launch->install();
    EXPECT_EQ(EngineMain(*call.machine), 0);
    launch->remove();
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0);

    EXPECT_TRUE(readFile(call.drive.file("PANEL.BIN")) == file);
    EXPECT_EQ(std::string(downloadFile.begin(), downloadFile.begin() + 9), "PANEL.BIN");
    EXPECT_EQ(screenText(182, 59, 12), "PANEL.BIN   ") << "the download file field";
    EXPECT_EQ(screenText(310, 59, 18), "Transfer complet  ") << "the Error row";

    // The terminal's handler has its port again: the next bytes are its.
    const uint64_t before = rx->takenCount() + rx->count();
    call.farEnd->send("AFTER");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (rx->takenCount() + rx->count() < before + 5 && std::chrono::steady_clock::now() < end) {
        call.machine->sleepFor(5ms);
    }
    std::string got;
    while (rx->count() > 0) {
        got.push_back(static_cast<char>(rx->get()));
    }
    EXPECT_NE(got.find("AFTER"), std::string::npos) << got;
}

}  // namespace
}  // namespace engine
