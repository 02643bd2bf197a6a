// The engine's main block and the terminal's side of a transfer in one
// process: the terminal's serial port installed on COM1 of a machine on a
// call through the modem, its host service and StatusCallback in place
// (EngineLaunch), the engine receiving from sz on the far end. The file
// arrives, the status panel shows it as a person reads it, and the
// terminal's own receive queue works again at once afterwards. The real
// KAVRO.OVL killed in the middle of a download leaves no sender streaming
// at the terminal: the terminal cancels the transfer in its place. After a
// download that failed, what a busy line still brings is thrown away; after
// one that ended well it is the remote's next text and kept. What
// the terminal queued before the engine took the port is the transfer's;
// what comes once it gave the port back is the terminal's, also while the
// engine is still ending.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "engine/EngineMain.h"
#include "tests/engine/ModemCall.h"
#include "tests/support/TerminalTransferSide.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using test::readFile;

class QuietSignals final : public transfer::TransferSignals {
public:
    void alert() override {}
    void showBadFilename() override {}
    void updateOnlineTime() override {}
    void delay(uint32_t) override {}
};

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

    // What the terminal's queue gets within the limit, until it holds `text`.
    std::string receiveUntil(const std::string& text, std::chrono::seconds limit) {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            call.machine->sleepFor(5ms);
            while (side->rx().count() > 0) {
                got.push_back(static_cast<char>(side->rx().get()));
            }
        }
        return got;
    }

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

TEST_F(EngineWithTerminal, AKilledEngineHasTheSenderCancelledAndTheLineIsTheTerminals) {
    std::filesystem::copy_file(std::string(KAVRO_BIN_DIR) + "/KAVRO.OVL",
                               call.drive.file("KAVRO.OVL"));
    call.farDirectory.write("BIG.BIN", test::testFile(64 * 1024 * 1024));
    call.farEnd->startProgram({"sz", "-q", "-b", "BIG.BIN"});
    // Once data flows the engine is killed from outside; sz goes on.
    test::EngineKiller killer(call.drive.file("KAVRO.OVL"), call.drive.file("BIG.BIN"), 256 * 1024);
    side->launch().setMode(transfer::ZmodemMode::Receive);
    side->launch().runEngine();
    ASSERT_TRUE(killer.finish()) << "the engine was not found running";

    // The cancel reached sz, which gave up long before the end of its file.
    const std::optional<int> status = call.farEnd->waitForProgram(15s);
    if (!status) {
        call.farEnd->hangUp();  // ends sz with the call
    }
    ASSERT_TRUE(status.has_value()) << "sz is still sending";
    EXPECT_NE(*status, 0);
    EXPECT_LT(std::filesystem::file_size(call.drive.file("BIG.BIN")), 64u * 1024 * 1024);
    // What the far end sends next is the terminal's, not the rest of a file.
    call.farEnd->send("AFTER");
    const std::string got = receiveUntil("AFTER", 10s);
    EXPECT_NE(got.find("AFTER"), std::string::npos) << got.size() << " bytes";
    EXPECT_LT(got.size(), 4096u) << "the rest of the transfer reached the terminal";
}

// The far end once its sz has ended: text every 5 ms until 1.5 s after the
// engine has ended too, so the line is busy as the engine gives the port
// back, then "JEND", a second's quiet and "AFTER".
void keepTheLineBusy(test::FarEnd& farEnd, const std::filesystem::path& engine) {
    (void)farEnd.waitForProgram(60s);
    const auto limit = std::chrono::steady_clock::now() + 60s;
    std::optional<std::chrono::steady_clock::time_point> engineGone;
    while (std::chrono::steady_clock::now() < limit &&
           (!engineGone || std::chrono::steady_clock::now() < *engineGone + 1500ms)) {
        farEnd.send(std::string(200, 'j'));
        std::this_thread::sleep_for(5ms);
        if (!engineGone && test::childRunning(engine) == 0) {
            engineGone = std::chrono::steady_clock::now();
        }
    }
    farEnd.send("JEND");
    std::this_thread::sleep_for(1s);
    farEnd.send("AFTER");
}

// What follows a failed download on a busy line is the rest of the
// transfer: thrown away until the line is quiet. What follows one that
// ended well is the remote's next text, kept whole.
TEST_F(EngineWithTerminal, WhatComesAfterAFailedDownloadIsThrownAwayAndAfterAGoodOneKept) {
    std::filesystem::copy_file(std::string(KAVRO_BIN_DIR) + "/KAVRO.OVL",
                               call.drive.file("KAVRO.OVL"));
    struct Case {
        const char* file;
        // Past its first 64 KiB every letter on the line in upper case: the
        // data's CRCs fail, so do the retries, and the engine gives up.
        const char* line;
        bool complete;
    };
    const Case cases[] = {
        {"FAIL.TXT", "| { stdbuf -o0 head -c 65536; stdbuf -o0 tr a-z A-Z; }", false},
        {"GOOD.TXT", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string file;
        while (file.size() < 512 * 1024) {
            file += "file data line " + std::to_string(file.size()) + "\r\n";
        }
        call.farDirectory.write(c.file, file);
        call.farEnd->startProgram(
            {"bash", "-c", std::string("sz -q -b ") + c.file + " " + c.line});
        std::thread farEnd([&] { keepTheLineBusy(*call.farEnd, call.drive.file("KAVRO.OVL")); });
        side->launch().setMode(transfer::ZmodemMode::Receive);
        side->launch().runEngine();
        const std::string got = receiveUntil("AFTER", 30s);
        farEnd.join();
        EXPECT_EQ(side->launch().callback().transferComplete(), c.complete);
        EXPECT_NE(got.find("AFTER"), std::string::npos) << got.size() << " bytes";
        if (c.complete) {
            EXPECT_TRUE(readFile(call.drive.file(c.file)) == file);
            EXPECT_NE(got.find("jjJEND"), std::string::npos) << "the text right behind it was lost";
        } else {
            EXPECT_EQ(got, "AFTER") << "the rest of the transfer reached the terminal";
        }
    }
}

// Everything the terminal's queue holds now.
std::string takeAll(serial::RxQueue& rx) {
    std::string got;
    while (rx.count() > 0) {
        got.push_back(static_cast<char>(rx.get()));
    }
    return got;
}

TEST_F(EngineWithTerminal, TheQueueIsEmptiedAsTheEngineTakesThePortAndKeepsWhatComesAfterIt) {
    // A stand-in for the engine that gives the port back 1.5 s before it ends.
    std::filesystem::copy_file(KAVRO_CHILD_PROGRAM, call.drive.file("KAVRO.OVL"));
    call.farEnd->send("EARLY");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (side->rx().count() < 5 && std::chrono::steady_clock::now() < end) {
        call.machine->sleepFor(5ms);
    }
    ASSERT_EQ(side->rx().count(), 5u) << "the far end's text did not reach the queue";
    // Once the stand-in has said READY and given the port back.
    std::thread farEnd([&] {
        if (call.farEnd->waitForReceived("READY", 20s)) {
            std::this_thread::sleep_for(300ms);
            call.farEnd->send("AFTER");
        }
    });
    side->launch().setMode(transfer::ZmodemMode::Receive);
    side->launch().runEngine();
    farEnd.join();
    EXPECT_EQ(takeAll(side->rx()), "AFTER");
}

TEST_F(EngineWithTerminal, AMissingEngineLeavesNothingOfWhatWasQueued) {
    call.farEnd->send("EARLY");
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (side->rx().count() < 5 && std::chrono::steady_clock::now() < end) {
        call.machine->sleepFor(5ms);
    }
    ASSERT_EQ(side->rx().count(), 5u) << "the far end's text did not reach the queue";
    side->launch().setMode(transfer::ZmodemMode::Receive);
    side->launch().runEngine();
    EXPECT_EQ(takeAll(side->rx()), "");
}

}  // namespace
}  // namespace engine
