// The engine's registration, its reports through the registered variables
// and the terminal's report routine, and its main block, against a host
// service on INT 10h of the same machine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/EngineMain.h"
#include "engine/EngineReports.h"
#include "engine/EngineStatus.h"
#include "tests/engine/ModemCall.h"
#include "tests/engine/RecordingHost.h"

namespace engine {
namespace {

using test::HostReport;

constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t PicMask = 0x21;

// Pairs each code with the field that carries its number: 0Fh and 10h use the 32-bit value, 0Eh,
// 11h and 12h the 16-bit one. Any other code gets 0, so a text report compares equal whatever its
// text is, and the text has to be checked separately.
std::vector<std::pair<uint8_t, uint32_t>> codesAndValues(const std::vector<HostReport>& reports) {
    std::vector<std::pair<uint8_t, uint32_t>> out;
    for (const HostReport& r : reports) {
        const bool is32 = r.code == 0x0F || r.code == 0x10;
        const bool is16 = r.code == 0x0E || r.code == 0x11 || r.code == 0x12;
        out.emplace_back(r.code, is32 ? r.value32 : is16 ? r.value16 : 0);
    }
    return out;
}

class EngineOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine);
        host = std::make_unique<test::RecordingHost>(*machine);
    }
    void TearDown() override { host.reset(); }

    // The failure text and line ends land in the text screen.
    std::string console() {
        // The low byte of a cell is its character and the high byte its colours. Rows are joined
        // without line ends.
        std::string text;
        for (const uint16_t cell : machine->vga().textCells()) {
            text.push_back(static_cast<char>(cell & 0xFF));
        }
        // The length 2 keeps the NUL in the set. Without it the literal would end at the NUL and
        // cells holding 0 would not be trimmed. A blank screen gives npos and so an empty string.
        const size_t end = text.find_last_not_of(std::string(" \0", 2));
        return end == std::string::npos ? "" : text.substr(0, end + 1);
    }

    // Declared before the machine, whose initializer uses it, and so destroyed after it.
    modem_test::TempDir drive;
    std::unique_ptr<pc::Machine> machine = test::machineWithoutLine(drive, true);
    std::unique_ptr<test::RecordingHost> host;
};

TEST_F(EngineOnMachine, RegistersItsVariablesThenReportsThroughThem) {
    const auto status = EngineStatus::create(*machine);
    ASSERT_TRUE(status);
    // Set before registering, because the engine fetches port and interrupt during registration.
    host->portBase = 0x2F8;
    host->irq = 3;
    status->registerWithHost();
    EXPECT_EQ(host->requests, (std::vector<uint8_t>{5, 6, 8, 7, 4, 1, 2}));
    EXPECT_EQ(status->portBase(), 0x2F8);
    EXPECT_EQ(status->irq(), 3);
    EXPECT_EQ(status->reportRoutine(), host->routine());
    // Four variables of their own in the engine's memory.
    const std::vector<pc::FarPointer> registered = {host->statusCode, host->value32, host->value16,
                                                    host->text};
    for (size_t i = 0; i < registered.size(); ++i) {
        EXPECT_FALSE(registered[i].isNull());
        EXPECT_EQ(machine->dos().memoryAt(registered[i], 1).size(), 1u);
        for (size_t j = i + 1; j < registered.size(); ++j) {
            // Linear addresses are compared because two different segment:offset pairs can name
            // the same byte.
            EXPECT_NE(registered[i].linear(), registered[j].linear());
        }
    }

    // A resumed file at 5000 of 10000, 100 bytes in 2 seconds.
    EngineReporter reporter(*status);
    // The 36 ticks count as 2 seconds at 18 a second, so the rate (0Eh) is 100 / 2 = 50. The
    // position (0Fh) is 5000 + 100 = 5100. The 4900 bytes left take 98 seconds at that rate, which
    // with the 2 already gone makes the estimate (12h) 100.
    reporter.counters().fileSize = 10000;
    reporter.counters().bytesBefore = 5000;
    reporter.counters().bytesThisRun = 100;
    reporter.counters().startTicks = 1000;
    std::string pending = "Unable to create ABCDEFGHIJKL";
    reporter.reportProgress(pending, 1000 + 36);
    const std::vector<std::pair<uint8_t, uint32_t>> expected = {
        {0x0F, 5100}, {0x0E, 50}, {0x11, 2}, {0x12, 100}, {0x0D, 0}};
    EXPECT_EQ(codesAndValues(host->reports), expected);
    ASSERT_EQ(host->reports.size(), 5u);
    EXPECT_EQ(host->reports[4].text, "Unable to create ABCDEFGHIJKL");

    // A text reaches the terminal with its length byte, at most 255 characters.
    host->reports.clear();
    status->reportText(StatusCode::FileName, std::string(300, 'N'));
    // Sent straight after the long text, so a length byte left at 255 would show.
    status->reportText(StatusCode::FileName, "");
    ASSERT_EQ(host->reports.size(), 2u);
    EXPECT_EQ(host->reports[0].text, std::string(255, 'N'));
    EXPECT_EQ(host->reports[1].text, "");

    // Code 04h: the terminal writes the upload name into the text.
    host->reports.clear();
    // The trailing blanks are padding that the returned name must not keep.
    host->uploadName = "UPLOAD.ZIP  ";
    EXPECT_EQ(status->requestUploadName(), "UPLOAD.ZIP");
    ASSERT_EQ(host->reports.size(), 1u);
    EXPECT_EQ(host->reports[0].code, 0x04);
}

TEST_F(EngineOnMachine, EscapeModeOpensAndClosesThePortWithoutATransfer) {
    machine->setVideoMode(pc::VideoMode::Text80x25);
    pc::PortBus& bus = machine->ports();
    // These values differ from those of an open port: opening raises RTS, turning 09h into 0Bh,
    // and B8h has IRQ 4 masked. Reading them back unchanged afterwards therefore shows that
    // closing restored them.
    bus.out8(Com1 + 1, 0x00);
    bus.out8(Com1 + 4, 0x09);
    bus.out8(PicMask, 0xB8);
    host->mode = 0x1B;
    EXPECT_EQ(EngineMain(*machine), 0);
    // The closing 0 is the request for the mode, made once the port is open.
    EXPECT_EQ(host->requests, (std::vector<uint8_t>{5, 6, 8, 7, 4, 1, 2, 0}));
    EXPECT_TRUE(host->reports.empty());
    EXPECT_EQ(console(), "");
    EXPECT_EQ(bus.in8(Com1 + 1), 0x00);
    EXPECT_EQ(bus.in8(Com1 + 4), 0x09);
    EXPECT_EQ(bus.in8(PicMask), 0xB8);
    EXPECT_FALSE(machine->cpu().getVector(0x0C));
}

TEST_F(EngineOnMachine, APortThatCannotOpenEndsTheEngineWithoutAReport) {
    struct Case {
        const char* what;
        uint16_t base;
        uint8_t irq;
    };
    // Each case spoils one setting and keeps the other usable, so either one alone must stop the
    // engine.
    const Case cases[] = {{"nothing at 2A0h", 0x2A0, 4}, {"no interrupt line 16", Com1, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host->requests.clear();
        host->portBase = c.base;
        host->irq = c.irq;
        // An upload would begin by reporting 04h to get the file name, so an empty report list
        // shows that no transfer was started.
        host->mode = 'S';
        EXPECT_EQ(EngineMain(*machine), 0);
        EXPECT_EQ(host->requests, (std::vector<uint8_t>{5, 6, 8, 7, 4, 1, 2}))
            << "no mode asked for";
        EXPECT_TRUE(host->reports.empty());
    }
}

}  // namespace
}  // namespace engine
