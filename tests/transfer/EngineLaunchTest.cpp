// The terminal's side of a ZMODEM transfer in one process: the terminal's
// machine with the host service on interrupt 10h and StatusCallback as a
// far routine, and the test playing the engine as KAVRO.OVL does (its
// variables in a DOS block, interrupt 10h to register them and fetch its
// parameters, a far call for each report). The status panel is read as a
// person reads it and compared with its golden picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineReports.h"
#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TerminalTransferSide.h"
#include "transfer/EngineLaunch.h"

namespace {

using kavro::test::TempDir;
using pc::FarPointer;
using transfer::EngineLaunch;
using transfer::ZmodemMode;

// Counts alerts and clock refreshes so a test can ask for an exact number. delay returns at once,
// so a pause asked for through it costs no time.
class CountingSignals final : public transfer::TransferSignals {
public:
    void alert() override { ++alerts; }
    void showBadFilename() override {}
    void updateOnlineTime() override { ++clockRefreshes; }
    void delay(uint32_t) override {}
    int alerts = 0;
    int clockRefreshes = 0;
};

// Where the played engine keeps things in its block.
namespace At {
// Offsets from the start of the block's segment, passed to the service in DX. The items must not
// overlap: a report writes 4 bytes at Value32, 2 at Value16 and up to 256 at Text.
constexpr uint16_t StatusCode = 0x00;
constexpr uint16_t Value32 = 0x04;
constexpr uint16_t Value16 = 0x08;
constexpr uint16_t Text = 0x10;  // length byte and up to 255 characters
constexpr uint16_t Mode = 0x120;
constexpr uint16_t PortBase = 0x122;
constexpr uint16_t Irq = 0x124;
constexpr uint16_t Routine = 0x126;
constexpr uint16_t Spare = 0x130;
// A multiple of 16, since the block is asked for in paragraphs: 0x140 / 16 = 20.
constexpr uint16_t End = 0x140;
}  // namespace At

// The engine as the terminal meets it: registers, fetches, reports.
class PlayedEngine final : public engine::StatusReports {
public:
    // Takes the block and fills it with EEh, a value that later shows which bytes nobody has
    // written. A test must check allocated() before it uses the engine, because a refused block
    // leaves the segment at 0.
    explicit PlayedEngine(pc::Machine& machine) : m_machine(machine) {
        const auto block = machine.dos().allocate(At::End / 16);
        m_segment = block.ok() ? *block : 0;
        std::fill_n(bytes(0, At::End).begin(), At::End, uint8_t{0xEE});
    }
    bool allocated() const { return m_segment != 0; }

    // Interrupt 10h with AH = `function` (63h for the service), AL =
    // `request`, DS:DX at `offset`, the other registers set to known values.
    pc::Registers registers(uint8_t request, uint16_t offset, uint8_t function = 0x63) const {
        pc::Registers regs;
        regs.setAh(function);
        regs.setAl(request);
        regs.ds = m_segment;
        regs.dx = offset;
        // Distinct values, so a register that the service clears, swaps or forgets to restore
        // differs in the comparison.
        regs.bx = 0x1234;
        regs.cx = 0x5678;
        regs.si = 0x9ABC;
        regs.di = 0xDEF0;
        regs.bp = 0x1357;
        regs.es = 0x2468;
        // Carry goes in set, so a service that clears it on the way out is noticed.
        regs.carry = true;
        return regs;
    }
    // The registers as the service left them.
    pc::Registers ask(uint8_t request, uint16_t offset, uint8_t function = 0x63) {
        pc::Registers regs = registers(request, offset, function);
        m_machine.cpu().softwareInterrupt(0x10, regs);
        return regs;
    }
    // The start of the engine's main block: the four variables, the report
    // routine, the port; the mode once the port is open.
    void start() {
        // Requests 5 to 8 hand over addresses, and 4, 1, 2 and 0 have their answers written into
        // the block. Request 4 has to be made before report(), which calls the address stored at
        // At::Routine.
        ask(5, At::StatusCode);
        ask(6, At::Value32);
        ask(8, At::Value16);
        ask(7, At::Text);
        ask(4, At::Routine);
        ask(1, At::PortBase);
        ask(2, At::Irq);
        ask(0, At::Mode);
    }

    // A view of the machine's own memory, not a copy: what the test writes here the callback
    // reads, and a span taken before a report shows what the report wrote.
    std::span<uint8_t> bytes(uint16_t offset, uint32_t length) {
        return m_machine.dos().memoryAt(FarPointer{offset, m_segment}, length);
    }
    FarPointer routine() {
        const auto b = bytes(At::Routine, 4);
        return {static_cast<uint16_t>(b[0] | b[1] << 8), static_cast<uint16_t>(b[2] | b[3] << 8)};
    }
    std::string text() {
        const auto b = bytes(At::Text, 256);
        return {b.begin() + 1, b.begin() + 1 + b[0]};
    }

    // The value has to be in its variable before this is called, because the callback runs inside
    // the far call and reads it there. The result tells whether the address led to a routine: it
    // is false once the launch has been removed.
    bool report(engine::StatusCode code) {
        bytes(At::StatusCode, 1)[0] = static_cast<uint8_t>(code);
        return m_machine.cpu().farCall(routine());
    }
    void reportValue32(engine::StatusCode code, uint32_t value) override {
        const auto b = bytes(At::Value32, 4);
        // Low byte first: 10000 is 2710h and is stored as 10h 27h 00h 00h.
        for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
        EXPECT_TRUE(report(code));
    }
    void reportValue16(engine::StatusCode code, uint16_t value) override {
        const auto b = bytes(At::Value16, 2);
        b[0] = static_cast<uint8_t>(value);
        b[1] = static_cast<uint8_t>(value >> 8);
        EXPECT_TRUE(report(code));
    }
    void reportText(engine::StatusCode code, std::string_view text) override {
        const auto b = bytes(At::Text, 256);
        // A single byte holds the length, so longer text is cut at 255 instead of wrapping round.
        const size_t length = std::min<size_t>(text.size(), 255);
        b[0] = static_cast<uint8_t>(length);
        std::copy_n(text.begin(), length, b.begin() + 1);
        EXPECT_TRUE(report(code));
    }

private:
    pc::Machine& m_machine;
    uint16_t m_segment = 0;
};

// The terminal's machine with the window's status panel and file fields,
// the port on COM2 (2F8h, IRQ 3).
class EngineLaunchTest : public ::testing::Test {
protected:
    // Drive C is a fresh temporary folder, so nothing lies at the path in enginePath and the tests
    // play the engine themselves. The machine has to exist before the side, which is built on it.
    EngineLaunchTest() {
        pc::PlatformConfig config;
        config.drives = {{'C', dir.path()}};
        config.driveCGiven = true;
        config.workingDirectory = dir.path();
        config.programDirectory = dir.path();
        machine = pc::Machine::create(config, pc::HeadlessHost::create());
        serial::PortSetup setup;
        setup.comPort = 2;
        side = std::make_unique<kavro::test::TerminalTransferSide>(
            *machine, setup, false, signals, enginePath, [this] { signals.updateOnlineTime(); });
    }
    ~EngineLaunchTest() override { side.reset(); }

    std::string row(int y, int col, int length) { return side->screenText(y, col, length); }
    void setUploadField(std::string_view text) {
        // Zeros first, so a shorter name leaves nothing of the one before; a name longer than the
        // field is cut to it.
        side->uploadFile().fill(0);
        std::copy_n(text.begin(), std::min(text.size(), side->uploadFile().size()),
                    side->uploadFile().begin());
    }

    TempDir dir{"kavro-engine-launch"};
    std::string enginePath = "C:\\KAVRO.OVL";
    std::unique_ptr<pc::Machine> machine;
    CountingSignals signals;
    std::unique_ptr<kavro::test::TerminalTransferSide> side;
};

bool sameRegisters(const pc::Registers& a, const pc::Registers& b) {
    return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si &&
           a.di == b.di && a.bp == b.bp && a.ds == b.ds && a.es == b.es && a.carry == b.carry;
}

// Sends each request to the spare area and checks two things: the registers, which must come back
// as they went in, and the eight bytes at DS:DX, which must hold the answer and nothing beyond it.
// Both modes are run, as the expected mode byte differs between them.
TEST_F(EngineLaunchTest, EachRequestAnswersAsItsTableSaysAndKeepsEveryRegister) {
    struct Case {
        const char* name;
        uint8_t function;
        uint8_t request;
        bool routine;                  // the answer is the report routine's address
        std::vector<uint8_t> written;  // at DS:DX; empty: nothing written
    };
    for (const ZmodemMode mode : {ZmodemMode::Send, ZmodemMode::Receive}) {
        SCOPED_TRACE(mode == ZmodemMode::Send ? "send" : "receive");
        side->launch().setMode(mode);
        side->launch().install();
        PlayedEngine engine(*machine);
        ASSERT_TRUE(engine.allocated());
        // Words are written low byte first, so 2F8h is expected as F8h 02h. Numbers outside the
        // table, other functions of interrupt 10h and the registering requests must write nothing.
        const std::vector<Case> cases = {
            {"get mode",
             0x63,
             0,
             false,
             {mode == ZmodemMode::Send ? uint8_t{0x53} : uint8_t{0x45}}},
            {"get port base", 0x63, 1, false, {0xF8, 0x02}},
            {"get IRQ", 0x63, 2, false, {0x03}},
            {"get report routine", 0x63, 4, true, {}},
            {"AL 3 is no request", 0x63, 3, false, {}},
            {"AL 9 is no request", 0x63, 9, false, {}},
            {"AL FFh is no request", 0x63, 0xFF, false, {}},
            {"a video mode set", 0x00, 0x12, false, {}},
            {"teletype output", 0x0E, 'A', false, {}},
            {"AH 62h", 0x62, 0, false, {}},
            {"register status code", 0x63, 5, false, {}},
            {"register value 32", 0x63, 6, false, {}},
            {"register text", 0x63, 7, false, {}},
            {"register value 16", 0x63, 8, false, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            auto area = engine.bytes(At::Spare, 8);
            // Refilled for each case, or the last answer could pass for this one.
            std::fill(area.begin(), area.end(), uint8_t{0xEE});
            const pc::Registers after = engine.ask(c.request, At::Spare, c.function);
            EXPECT_TRUE(sameRegisters(after, engine.registers(c.request, At::Spare, c.function)));
            // Answer first, then EEh to the end: the port base gives F8 02 EE EE EE EE EE EE, so a
            // third byte written would fail.
            std::vector<uint8_t> want(8, 0xEE);
            std::copy(c.written.begin(), c.written.end(), want.begin());
            const std::vector<uint8_t> got(area.begin(), area.end());
            if (c.routine) {
                // A far address the engine can call: it reaches StatusCallback.
                const FarPointer routine{static_cast<uint16_t>(got[0] | got[1] << 8),
                                         static_cast<uint16_t>(got[2] | got[3] << 8)};
                EXPECT_FALSE(routine.isNull());
                EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.end()),
                          std::vector<uint8_t>(4, 0xEE));
                EXPECT_TRUE(machine->cpu().farCall(routine));
            } else {
                EXPECT_EQ(got, want);
            }
        }
        // The mode-set case asked for mode 12h, which is itself 640 by 480 graphics, so the
        // panel's mode must still stand.
        EXPECT_EQ(machine->vga().mode(), pc::VideoMode::Graphics640x480);
        // The registering cases left the variables pointing at the spare area; this points them
        // back at their own places and stores the routine's address.
        engine.start();
        const FarPointer routine = engine.routine();
        side->launch().remove();
        // Gone once the run is over.
        EXPECT_FALSE(machine->cpu().farCall(routine));
        auto area = engine.bytes(At::Spare, 1);
        // With the service gone, asking for the mode must leave this mark as it is.
        area[0] = 0xEE;
        engine.ask(0, At::Spare);
        EXPECT_EQ(area[0], 0xEE);
    }
}

std::string padded(std::string_view text, size_t width) {
    std::string s(text.substr(0, width));
    s.resize(width, ' ');
    return s;
}

TEST_F(EngineLaunchTest, TheReportsOfAResumedDownloadFillThePanel) {
    side->launch().setMode(ZmodemMode::Receive);
    side->launch().install();
    PlayedEngine engine(*machine);
    ASSERT_TRUE(engine.allocated());
    engine.start();
    side->panel().showProtocolName(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(" Z-Modem "), 9));
    side->panel().showFileName(side->downloadFile());

    // The reporter speaks through StatusReports, so each thing it reports becomes a variable
    // written and a far call made by the played engine.
    engine::EngineReporter reporter(engine);
    auto& counters = reporter.counters();
    counters.fileSize = 10000;
    counters.fileName = "DOWNLOAD-MANUAL.TXT";
    // These count in the bytes shown, 5000 + 100 = 5100, but not in the rate, which is 100 / 2 =
    // 50.
    counters.bytesBefore = 5000;
    counters.startTicks = 1000;
    std::string pending;
    reporter.reportFile(pending);
    // The name cut to the 12 characters of the download file field.
    EXPECT_EQ(row(182, 59, 12), "DOWNLOAD-MAN");
    EXPECT_EQ(std::string(side->downloadFile().begin(), side->downloadFile().end()),
              "DOWNLOAD-MAN");
    EXPECT_EQ(row(246, 59, 9), "    10000");
    EXPECT_EQ(row(214, 60, 8), "00:00:00");

    // 100 bytes in 36 ticks: 2 seconds at 50 characters a second, and
    // (10000 - 5100) / 50 + 2 = 100 seconds in all.
    counters.bytesThisRun = 100;
    pending = "Unable to create ABCDEFGH.TXT";
    reporter.reportProgress(pending, 1036);
    EXPECT_EQ(row(262, 59, 9), "     5100");
    EXPECT_EQ(row(278, 63, 5), "   50");
    EXPECT_EQ(row(230, 60, 8), "00:00:02");
    EXPECT_EQ(row(214, 60, 8), "00:01:40");
    EXPECT_EQ(signals.clockRefreshes, 1);
    // 29 characters: 20 kept, 18 shown.
    EXPECT_EQ(row(310, 59, 18), "Unable to create A");
    const auto kept = side->launch().callback().message();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "Unable to create ABC");
    EXPECT_TRUE(machine->saveScreenshot(dir / "transfer-zmodem-panel.png"));
    kavro::test::expectScreensAsInDocs(dir, {"transfer-zmodem-panel.png"});

    // A shorter message replaces it whole.
    pending = "Bad CRC";
    reporter.reportProgress(pending, 1036);
    EXPECT_EQ(row(310, 59, 18), padded("Bad CRC", 18));
    side->launch().remove();
}

TEST_F(EngineLaunchTest, FileNamesReplaceTheOneBeforeAndAreCutAtTwelve) {
    side->launch().install();
    PlayedEngine engine(*machine);
    ASSERT_TRUE(engine.allocated());
    engine.start();
    for (const std::string_view name : {"A.TXT", "DOWNLOAD-MANUAL.TXT", "", "ABCDEFGH.ZIP"}) {
        SCOPED_TRACE(std::string(name));
        // A full 12-character name goes first, so any of its letters left behind by a shorter or
        // empty name would show.
        engine.reportText(engine::StatusCode::FileName, "LONGNAME.ZIP");
        engine.reportText(engine::StatusCode::FileName, name);
        EXPECT_EQ(row(182, 59, 12), padded(name, 12));
        std::string field(name.substr(0, 12));
        // The field in memory is filled up with zero bytes where the screen shows blanks: A.TXT is
        // followed by seven of them.
        field.resize(12, '\0');
        EXPECT_EQ(std::string(side->downloadFile().begin(), side->downloadFile().end()), field);
    }
    side->launch().remove();
}

TEST_F(EngineLaunchTest, TheUploadNameGoesIntoTheEnginesTextUpToItsFirstBlank) {
    side->launch().install();
    PlayedEngine engine(*machine);
    ASSERT_TRUE(engine.allocated());
    engine.start();
    struct Case {
        std::string_view field;
        std::string_view text;
    };
    // A name ends at its first blank or at the zeros that setUploadField leaves behind it. So "A
    // B" gives A, and a leading blank gives an empty name.
    const std::vector<Case> cases = {
        {"UP.BIN", "UP.BIN"},
        {"UP.BIN      ", "UP.BIN"},
        {"A B", "A"},
        {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
        {"", ""},
        {" X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field));
        setUploadField(c.field);
        auto text = engine.bytes(At::Text, 256);
        // The length byte is overwritten too, so the empty names pass only if the callback writes
        // a 0 there.
        std::fill(text.begin(), text.end(), uint8_t{0xEE});
        EXPECT_TRUE(engine.report(engine::StatusCode::UploadNameRequest));
        EXPECT_EQ(engine.text(), std::string(c.text));
        EXPECT_EQ(text[1 + c.text.size()], 0xEE);  // nothing written past the name
    }
    side->launch().remove();
}

TEST_F(EngineLaunchTest, OtherCodesAndReportsBeforeRegisteringChangeNothing) {
    side->launch().install();
    PlayedEngine engine(*machine);
    ASSERT_TRUE(engine.allocated());
    pc::IndexedFrame before;
    // Whole frames are compared, so a change anywhere on the screen is caught, not just in the
    // panel's fields.
    machine->vga().render(before, false);
    // Nothing registered yet: the routine is there, but has nothing to read.
    engine.ask(4, At::Routine);
    EXPECT_TRUE(engine.report(engine::StatusCode::Position));
    engine.start();
    // Values other than 0, so a code that wrongly showed one would alter the picture.
    engine.bytes(At::Value32, 4)[0] = 77;
    engine.bytes(At::Value16, 2)[0] = 77;
    for (const uint8_t code : {0x00, 0x05, 0x0B, 0x0C, 0x13, 0xFF}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(engine.report(static_cast<engine::StatusCode>(code)));
    }
    pc::IndexedFrame after;
    machine->vga().render(after, false);
    EXPECT_TRUE(before == after);
    EXPECT_EQ(signals.clockRefreshes, 0);
    side->launch().remove();
}

TEST_F(EngineLaunchTest, AMissingEngineIsATransferThatDidNothing) {
    int videoCalls = 0;
    // Takes the place of the video service and counts the calls that reach it, to show later
    // whether the vector was put back.
    machine->cpu().setVector(0x10, [&](pc::Registers&) { ++videoCalls; });
    pc::IndexedFrame before;
    machine->vga().render(before, false);
    side->launch().setMode(ZmodemMode::Receive);
    side->launch().runEngine();
    EXPECT_EQ(signals.alerts, 1);
    pc::IndexedFrame after;
    machine->vga().render(after, false);
    EXPECT_TRUE(before == after);
    // Blanks and not a 0: no report has filled the field.
    EXPECT_EQ(row(262, 59, 9), "         ");
    // The vector found before the run is back.
    PlayedEngine engine(*machine);
    ASSERT_TRUE(engine.allocated());
    engine.ask(0, At::Spare);
    // The counting handler got this request, and a count of exactly 1 also means the run itself
    // passed none on to it.
    EXPECT_EQ(videoCalls, 1);
    EXPECT_EQ(engine.bytes(At::Spare, 1)[0], 0xEE);
}

}  // namespace
