// The real KAVRO.OVL as a child of the virtual PC: started with DOS
// function 4Bh by a machine on a call through the modem process, it
// registers with the parent's host service, takes the port while it runs,
// receives from sz or sends into rz, and reports through the parent's
// routine; afterwards the parent has its port back with the call up.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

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
const std::vector<uint8_t> EmptyTail = {0, '\r'};

// Where the shell finds `program` on PATH, empty if nowhere.
std::filesystem::path onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "");
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        const std::filesystem::path candidate = std::filesystem::path(directory) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

class EngineChild : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::haveLrzsz()) {
            GTEST_SKIP() << "lrzsz is not installed";
        }
        ASSERT_TRUE(call.machine);
        // A copy on the drive: a link leading out of it is not followed.
        std::filesystem::copy_file(std::string(KAVRO_BIN_DIR) + "/KAVRO.OVL",
                                   call.drive.file("KAVRO.OVL"));
        ASSERT_TRUE(call.dial()) << "the call did not come up; the line gave \"" << call.received
                                 << "\"";
        pc::PortBus& bus = call.machine->ports();
        bus.out8(Com1Base + 1, 0x00);
        bus.out8(Com1Base + 4, 0x0B);
        bus.out8(PicMask, 0xB8);
        host = std::make_unique<test::RecordingHost>(*call.machine);
        host->portBase = Com1Base;
        host->irq = test::Com1Irq;
    }
    void TearDown() override { host.reset(); }

    pc::DosStatus runEngine() {
        try {
            return call.machine->execute("C:\\KAVRO.OVL", EmptyTail);
        } catch (const pc::detail::ProgramEnd&) {
            ADD_FAILURE() << "the parent's run ended";
            return pc::DosStatus{pc::DosError::GeneralFailure};
        }
    }

    // The port is the parent's again, with the call up: a line from the
    // far end reaches it.
    void expectPortBackWithTheCallUp() {
        pc::PortBus& bus = call.machine->ports();
        EXPECT_EQ(bus.in8(Com1Base + 1), 0x00);
        EXPECT_EQ(bus.in8(Com1Base + 4), 0x0B);
        EXPECT_EQ(bus.in8(PicMask), 0xB8);
        EXPECT_NE(bus.in8(Com1Base + 6) & 0x80, 0) << "carrier";
        // What a broken-off transfer still had on its way comes first: it
        // is read away (slowly, a byte a port read, under the sanitizers)
        // before the line from the far end is looked for.
        EXPECT_TRUE(call.drainUntilQuiet(500ms, 120s)) << "the line never went quiet";
        call.received.clear();
        call.farEnd->send("AFTER\r\n");
        EXPECT_TRUE(call.receiveUntil("AFTER\r\n", 10s)) << call.received;
    }

    const test::HostReport* lastReport(uint8_t code) const {
        const test::HostReport* found = nullptr;
        for (const test::HostReport& report : host->reports) {
            if (report.code == code) {
                found = &report;
            }
        }
        return found;
    }

    test::ModemCall call;
    std::unique_ptr<test::RecordingHost> host;
};

TEST_F(EngineChild, DownloadsFromSzAsAChildProgram) {
    const std::string file = test::testFile(200 * 1024);
    call.farDirectory.write("CHILD.BIN", file);
    call.farEnd->startProgram({"sz", "-q", "-b", "CHILD.BIN"});
    host->mode = 'E';
    ASSERT_TRUE(runEngine().ok());
    EXPECT_EQ(call.machine->takeReturnCode(), 0);
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0);
    EXPECT_EQ(host->requests, (std::vector<uint8_t>{5, 6, 8, 7, 4, 1, 2, 0}));
    const std::string got = readFile(call.drive.file("CHILD.BIN"));
    EXPECT_TRUE(got == file) << "received " << got.size() << " of " << file.size();
    ASSERT_NE(lastReport(0x0A), nullptr);
    EXPECT_EQ(lastReport(0x0A)->text, "CHILD.BIN");
    ASSERT_NE(lastReport(0x0F), nullptr);
    EXPECT_EQ(lastReport(0x0F)->value32, file.size());
    expectPortBackWithTheCallUp();
}

TEST_F(EngineChild, UploadsIntoRzAsAChildProgram) {
    const std::string file = test::testFile(200 * 1024 + 5);
    call.drive.write("UP.BIN", file);
    call.farEnd->startProgram({"rz", "-q", "-y", "-b"});
    host->mode = 'S';
    host->uploadName = "UP.BIN";
    ASSERT_TRUE(runEngine().ok());
    EXPECT_EQ(call.machine->takeReturnCode(), 0);
    EXPECT_EQ(call.farEnd->waitForProgram(30s), 0);
    const std::filesystem::path stored = findFile(call.farDirectory.path(), "UP.BIN");
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(readFile(stored) == file);
    ASSERT_FALSE(host->reports.empty());
    EXPECT_EQ(host->reports.front().code, 0x04);
    expectPortBackWithTheCallUp();
}

TEST_F(EngineChild, AKilledEngineLeavesTheParentWithTheCallUp) {
    call.farDirectory.write("BIG.BIN", test::testFile(64 * 1024 * 1024));
    call.farEnd->startProgram({"sz", "-q", "-b", "BIG.BIN"});
    host->mode = 'E';
    // Once data flows the engine is killed from outside. The parent alone
    // has no terminal to cancel the sender, so sz, which would stream the
    // rest of its file, goes with it; what it sent before still comes.
    test::EngineKiller killer(call.drive.file("KAVRO.OVL"), call.drive.file("BIG.BIN"), 256 * 1024,
                              {onPath("sz")});
    (void)runEngine();
    ASSERT_TRUE(killer.finish()) << "the engine was not killed while data flowed";
    EXPECT_EQ(call.machine->takeReturnCode(), 0x0109) << "ended by signal 9";
    expectPortBackWithTheCallUp();
}

}  // namespace
}  // namespace engine
