// The real kavro, headless, with a cable peer as the device on COM1: the
// setup pages change KAVRO.INI and the port, leave everything untouched when
// cancelled, and the F-keys send their macros to the line.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "config/ConfigRecord.h"
#include "pc/serial/CablePeer.h"
#include "tests/support/ProgramRun.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::RunResult;
using kavro::test::TempDir;
namespace Dce = pc::cable::DceLine;

constexpr uint8_t LinesUp = Dce::Cts | Dce::Dsr;

// Skips the title and waits for the menu bar.
constexpr const char* SkipTitle = "wait 500ms\nkey a\nwaittext 440 1 \"Dial\"\n";
constexpr const char* ExitProgram = "key Alt-X\nwaittext 460 17 \"Jump-OS\"\nkey e\nexit 0 timeout 10s\n";

std::string describe(const RunResult& r) { return "exit " + std::to_string(r.exitCode) + "\n" + r.err + r.out; }

// A settings file with recognisable reserved bytes, so any byte a save
// should have carried through shows when it changes.
config::ConfigRecord startRecord(uint8_t baudRate = 3) {
    config::ConfigRecord record;
    auto reserved = record.field(config::Field::Reserved2);
    for (size_t i = 0; i < reserved.size(); ++i) reserved[i] = static_cast<uint8_t>('a' + i);
    record.setOption(config::Field::BaudRate, baudRate);
    return record;
}

std::string imageOf(const config::ConfigRecord& record) { return {record.bytes().begin(), record.bytes().end()}; }

struct SetupRun : ::testing::Test {
    // A fresh peer for each run of the program (a peer serves one DTE).
    void startPeer(uint8_t lines = LinesUp) {
        std::string error;
        const auto socket = dir / ("peer" + std::to_string(++runs) + ".sock");
        peer = pc::serial::CablePeer::listen(socket, error);
        ASSERT_TRUE(peer) << error;
        peer->setLines(lines);
        dir.write("kavro-pc.ini", "[com1]\nattach = cable:" + socket.string() + "\n");
    }
    RunResult run(const std::string& script, bool virtualClock = true) {
        std::vector<std::string> settings = {"window.display=headless"};
        if (virtualClock) settings.push_back("clock.mode=virtual");
        return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {}, 120s);
    }
    std::string received() const {
        const auto bytes = peer->received();
        return {bytes.begin(), bytes.end()};
    }
    std::string ini() const { return dir.read("KAVRO.INI"); }

    TempDir dir{"kavro-e2e-setup"};
    std::unique_ptr<pc::serial::CablePeer> peer;
    int runs = 0;
};

// Communication page: four directory fields, then COM Port.
constexpr const char* OpenCommunication = "key Alt-C\nwaittext 150 4 \"Upload Directory\"\n";
constexpr const char* CommunicationClosed = "waitgone 150 4 \"Upload Directory\"\n";
constexpr const char* PastDirectories = "key Enter Enter Enter Enter\n";
// From the Baud Rate chooser on 2400: Down twice to 9600, then Enter through
// Baud Rate, Parity, Data Bits, Stop Bits, Flow Control, Local Echo and FIFO.
constexpr const char* BaudTo9600 = "key Down Down\nkey Enter Enter Enter Enter Enter Enter Enter\n";

TEST_F(SetupRun, BaudRateByKeysIsSavedInForceAndFoundAgain) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    std::string script = SkipTitle;
    script += "waittext 6 69 \"2400\"\n";
    script += OpenCommunication;
    script += PastDirectories;
    script += "key Enter\n";  // COM Port
    script += BaudTo9600;
    script += "key Enter\n";  // Save ON
    script += CommunicationClosed;
    script += "waittext 6 69 \"9600\"\n";
    script += ExitProgram;
    const RunResult first = run(script);
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    // The divisor for 9600 bit/s is 115200 / 9600 = 12: the line now runs at 9600.
    ASSERT_TRUE(peer->settings().has_value());
    EXPECT_EQ(peer->settings()->rateBitsPerSecond, 9600u);
    config::ConfigRecord after = before;
    after.setOption(config::Field::BaudRate, 5);
    EXPECT_EQ(ini(), imageOf(after));

    startPeer();
    const RunResult second = run(std::string(SkipTitle) + "waittext 6 69 \"9600\"\n" + ExitProgram);
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(peer->settings()->rateBitsPerSecond, 9600u);
    EXPECT_EQ(ini(), imageOf(after));
}

TEST_F(SetupRun, ClickOnABaudRateWhileTheComPortChooserRuns) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    std::string script = SkipTitle;
    script += OpenCommunication;
    script += PastDirectories;
    script += "wait 100ms\n";
    script += "mouse move 150 340\nmouse down left\nwait 50ms\nmouse up left\n";  // "   9600"
    // The page continues at the Baud Rate chooser: eight Enters save it.
    script += "wait 100ms\nkey Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += CommunicationClosed;
    script += "waittext 6 69 \"9600\"\n";
    script += "wait 300ms\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    config::ConfigRecord after = before;
    after.setOption(config::Field::BaudRate, 5);
    EXPECT_EQ(ini(), imageOf(after));
    // No Enter was left over for the terminal to send.
    EXPECT_EQ(received(), "");
}

TEST_F(SetupRun, ClicksOnFieldsAndOkEndTheRunningChooser) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    const auto click = [](int x, int y) {
        return "mouse move " + std::to_string(x) + " " + std::to_string(y) +
               "\nmouse down left\nwait 50ms\nmouse up left\nwait 100ms\n";
    };
    std::string script = SkipTitle;
    script += OpenCommunication;
    script += PastDirectories;
    script += "key Enter Down\n";          // COM1 kept; the Baud Rate chooser moved to 4800
    script += click(250, 172);             // the Download Directory field: 2400 stays
    script += "type \"D:\\\\DL\\r\"\n";    // then the Logfile field follows
    script += "key Enter Enter\n";         // Logfile, Backfile: back into the block
    script += "key Enter Down Down Down Down Down Enter\n";  // Baud Rate from 2400 to 57600
    script += click(240, 292);             // "  even" while the Parity chooser runs
    script += click(510, 460);             // OK while the Parity chooser runs again
    script += CommunicationClosed;
    script += "waittext 6 68 \"57600 E\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    config::ConfigRecord after = before;
    after.setOption(config::Field::BaudRate, 8);
    after.setOption(config::Field::Parity, 2);
    auto download = after.field(config::Field::DownloadDirectory);
    const std::string dl = "D:\\DL";
    std::copy(dl.begin(), dl.end(), download.begin());
    EXPECT_EQ(ini(), imageOf(after));
    // The page held the remote side (RTS low) while it was open.
    EXPECT_GE(peer->rtsDrops(), 1u);
}

TEST_F(SetupRun, SaveOffKeepsTheFileButOtherPagesStillWriteIt) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    std::string script = SkipTitle;
    script += OpenCommunication;
    script += PastDirectories;
    script += "key Enter\n";
    script += BaudTo9600;
    script += "key Right Enter\n";  // Save OFF
    script += CommunicationClosed;
    script += "waittext 6 69 \"9600\"\n";
    script += "screenshot saved-off.png\n";
    // The General page writes the file although Save is OFF: COM2 at 2E8h, IRQ 5.
    script += "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"g\"\nwaittext 222 15 \"Port\"\n";
    script += "key Enter Enter Enter\n";  // Sound stays ON, COM1 as it is
    script += "key Del Del Del Del\ntype \"2e8\\r\"\n";
    script += "waittext 286 15 \"02E8\"\n";  // right-aligned with a leading zero
    script += "type \"8a5\\r\"\n";  // 8 and a are refused
    script += "waittext 286 30 \"5\"\n";
    script += "key Enter Enter Enter Enter\n";
    script += "waitgone 222 15 \"Port\"\n";
    // "Save" stays OFF for the rest of the run: 19200 is in force, not saved.
    script += OpenCommunication;
    script += PastDirectories;
    script += "key Enter Down Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += CommunicationClosed;
    script += "waittext 6 68 \"19200\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    config::ConfigRecord after = before;
    after.setOption(config::Field::BaudRate, 5);
    after.setPortAddress(1, 0x02E8);
    after.setIrq(1, 5);
    EXPECT_EQ(ini(), imageOf(after));
    EXPECT_EQ(peer->settings()->rateBitsPerSecond, 19200u);
}

TEST_F(SetupRun, ClickOnSoundOffFromAPortFieldReturnsToTheSoundChoice) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    std::string script = SkipTitle;
    script += "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"g\"\nwaittext 222 15 \"Port\"\n";
    script += "key Enter\ntype \"3\"\n";  // COM1 port being edited: "33F8"
    script += "mouse move 470 174\nmouse down left\nwait 50ms\nmouse up left\nwait 100ms\n";  // " OFF"
    // Back at the Sound chooser, now on OFF; the port field kept its edit.
    script += "key Enter Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += "waitgone 222 15 \"Port\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    config::ConfigRecord after = before;
    after.setOption(config::Field::Sound, config::OptionOff);
    after.setPortAddress(0, 0x33F8);
    EXPECT_EQ(ini(), imageOf(after));
}

TEST_F(SetupRun, StringsAndProtocolPagesWriteTheirFields) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    startPeer();
    std::string script = SkipTitle;
    script += "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"s\"\nwaittext 150 4 \"Modem Init String\"\n";
    script += "type \"ATZ^M\\r\\r\\r\\r\"\n";
    script += "type \"OK GO\\r\"\n";  // over "CONNECT": "OK GOCT"
    script += "key Enter Enter Enter Enter Enter Enter Enter\n";
    script += "waitgone 150 4 \"Modem Init String\"\n";
    script += "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"p\"\nwaittext 150 4 \"Protocol 1\"\n";
    script += "type \"Kermit\\rc:\\\\bin\\r\"\n";
    script += "waittext 101 55 \"*P   Port number\"\n";  // help beside the command fields
    script += "screenshot protocol-help.png\n";
    script += "type \"kermit -s *F\\r\\r^X^B\\r\"\n";
    script += "waitgone 101 55 \"*P   Port number\"\n";
    script += "key Enter Enter Enter Enter Enter\n";
    script += "waitgone 150 4 \"Protocol 1\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    config::ConfigRecord after = before;
    const auto put = [&](const config::ConfigField& f, std::string_view text, size_t base = 0) {
        auto field = after.bytes().subspan(base + f.offset, f.size);
        std::fill(field.begin(), field.end(), ' ');
        std::copy(text.begin(), text.end(), field.begin());
    };
    put(config::Field::ModemInit, "ATZ^M");
    put({config::Field::ConnectStrings.offset, 20, ""}, "OK GOCT");
    put(config::ProtocolField::Name, "Kermit", config::Field::Protocol1.offset);
    put(config::ProtocolField::Directory, "C:\\BIN", config::Field::Protocol1.offset);
    put(config::ProtocolField::CommandUpload, "kermit -s *F", config::Field::Protocol1.offset);
    put(config::ProtocolField::Autostart, "^X^B", config::Field::Protocol1.offset);
    EXPECT_EQ(ini(), imageOf(after));
}

constexpr const char* OpenFKeys = "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"f\"\nwaittext 168 4 \"F1\"\n";
constexpr const char* FKeysClosed = "waitgone 168 4 \"F1\"\n";
const std::string TenEmptyLines = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";

// Waits until `done` holds, polling; false at the timeout.
template <typename Condition>
bool waitFor(Condition done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(SetupRun, MacrosTypedOnThePageAreSavedAndSentWithCaretAndPause) {
    startPeer();
    std::string script = SkipTitle;
    script += OpenFKeys;
    script += "type \"ATZ^M\\rATH~ATZ^M\\r\"\n";
    script += "key Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += FKeysClosed;
    script += "key F1\nwait 500ms\nkey F2\nwait 2s\n";
    script += ExitProgram;
    // Real time: the pause of "~" is 700 delay units of 1 ms.
    auto program = std::async(std::launch::async, [&] { return run(script, false); });
    std::chrono::steady_clock::time_point hangupSent;
    std::chrono::steady_clock::time_point resetSent;
    const bool sawHangup = waitFor([&] { return received().size() >= 7; }, 60s);
    hangupSent = std::chrono::steady_clock::now();
    const bool sawReset = waitFor([&] { return received().size() >= 8; }, 20s);
    resetSent = std::chrono::steady_clock::now();
    const RunResult r = program.get();
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(sawHangup && sawReset) << received();
    EXPECT_EQ(received(), "ATZ\rATHATZ\r");
    EXPECT_GE(resetSent - hangupSent, 650ms);
    EXPECT_EQ(dir.read("KAVRO.KEY"), "ATZ^M\r\nATH~ATZ^M" + TenEmptyLines.substr(2 * 1));
}

TEST_F(SetupRun, FullLengthMacroIsWrittenAndReadBackIdentically) {
    std::string full;
    for (int i = 0; i < 256; ++i) full.push_back(static_cast<char>(i % 36 < 26 ? 'A' + i % 36 : '0' + i % 36 - 26));
    startPeer();
    std::string script = SkipTitle;
    script += OpenFKeys;
    script += "key Enter Enter\n";
    script += "type \"" + full + "\\r\"\n";
    script += "key Enter Enter Enter Enter Enter Enter Enter\n";
    script += FKeysClosed;
    script += ExitProgram;
    const RunResult first = run(script);
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    const std::string expected = "\r\n\r\n" + full + TenEmptyLines.substr(4);
    EXPECT_EQ(dir.read("KAVRO.KEY"), expected);

    // Read at the next start, shown in its field, and saved again unchanged.
    startPeer();
    script = SkipTitle;
    script += OpenFKeys;
    script += "waittext 204 11 \"" + full.substr(0, 50) + "\"\n";
    script += "key Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += FKeysClosed;
    script += ExitProgram;
    const RunResult second = run(script);
    ASSERT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(dir.read("KAVRO.KEY"), expected);
}

// The script marks a point with a screenshot; the test raises CTS as soon
// as that file appears, and the script gives it a second of real time.
constexpr const char* RaiseCtsHere = "screenshot mark.png\nsleep 1s\n";

TEST_F(SetupRun, NothingIsSentWhileCtsIsLow) {
    dir.write("KAVRO.KEY", "ATZ^M\r\nOK^M\r\n");
    startPeer(Dce::Dsr);
    std::string script = SkipTitle;
    script += "key F1\nwait 500ms\n";
    script += RaiseCtsHere;
    script += "key F2\nwait 1s\n";
    script += ExitProgram;
    auto program = std::async(std::launch::async, [&] { return run(script, false); });
    const bool marked = waitFor([&] { return std::filesystem::exists(dir / "mark.png"); }, 60s);
    peer->setLines(LinesUp);
    const RunResult r = program.get();
    ASSERT_TRUE(marked);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(waitFor([&] { return received().size() >= 3; }, 5s));
    // F1 went nowhere; F2, once CTS was up, went out.
    EXPECT_EQ(received(), "OK\r");
}

TEST_F(SetupRun, FunctionKeyIsIgnoredAboveEightHundredQueuedBytes) {
    dir.write("KAVRO.INI", imageOf(startRecord(2)));  // 1200 bit/s: about 120 bytes a second
    dir.write("KAVRO.KEY", "ATZ^M\r\n");
    startPeer(Dce::Dsr);
    const std::string typed(1000, 'x');
    std::string script = SkipTitle;
    // With CTS low every typed byte stays queued.
    script += "type \"" + typed + "\"\n";
    script += RaiseCtsHere;
    // About 120 of the 1000 bytes have gone: the key finds more than 800.
    script += "key F1\n";
    script += "sleep 10s\n";  // the rest drains
    script += "key F1\nwait 2s\n";
    script += ExitProgram;
    auto program = std::async(std::launch::async, [&] { return run(script, false); });
    const bool marked = waitFor([&] { return std::filesystem::exists(dir / "mark.png"); }, 60s);
    peer->setLines(LinesUp);
    const RunResult r = program.get();
    ASSERT_TRUE(marked);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_TRUE(waitFor([&] { return received().size() >= typed.size() + 4; }, 5s));
    // The first F1 met a full queue; the second, an empty one.
    EXPECT_EQ(received(), typed + "ATZ\r");
}

// The three ways out of a page without saving, on every page, after a
// change in its first field: the record, the macros and the files stay as
// they were. A save from the same page afterwards proves the record in
// memory unchanged too, by writing it.
enum class Page : uint8_t { Communication, Strings, FKeys, General, Protocol };
enum class Way : uint8_t { EscInFirstField, RightClick, Cancel };

struct CancelCase {
    Page page;
    Way way;
};

struct PageScript {
    std::string open;
    std::string closed;
    std::string change;  // changes the first step, leaves it, and is in the second
    std::string saveAll;  // from the first step, through every step
};

PageScript pageScript(Page page) {
    const std::string menu = "key Alt-S\nwaittext 460 1 \"Communication\"\n";
    switch (page) {
        case Page::Communication:
            return {OpenCommunication, CommunicationClosed, "type \"X\\rY\"\n",
                    "key Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter\n"};
        case Page::Strings:
            return {menu + "type \"s\"\nwaittext 150 4 \"Modem Init String\"\n",
                    "waitgone 150 4 \"Modem Init String\"\n", "type \"X\\rY\"\n",
                    "key Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter\n"};
        case Page::FKeys:
            return {menu + "type \"f\"\nwaittext 168 4 \"F1\"\n", "waitgone 168 4 \"F1\"\n", "type \"X\\rY\"\n",
                    "key Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter\n"};
        case Page::General:
            return {menu + "type \"g\"\nwaittext 222 15 \"Port\"\n", "waitgone 222 15 \"Port\"\n",
                    "key Right Enter\ntype \"1\"\n", "key Enter Enter Enter Enter Enter Enter Enter Enter Enter\n"};
        case Page::Protocol:
            return {menu + "type \"p\"\nwaittext 150 4 \"Protocol 1\"\n", "waitgone 150 4 \"Protocol 1\"\n",
                    "type \"X\\rY\"\n", "key Enter Enter Enter Enter Enter Enter Enter Enter Enter Enter\n"};
    }
    return {};
}

struct CancelRun : SetupRun, ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelRun, LeavesRecordAndFilesUnchanged) {
    const CancelCase c = GetParam();
    const std::string image = imageOf(startRecord());
    const std::string macros = "ATZ^M\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
    dir.write("KAVRO.INI", image);
    dir.write("KAVRO.KEY", macros);
    startPeer();
    const PageScript page = pageScript(c.page);
    std::string script = SkipTitle;
    script += page.open;
    script += page.change;
    switch (c.way) {
        case Way::EscInFirstField:
            script += "key Esc Esc\n";  // back to the first step, then out
            break;
        case Way::RightClick:
            script += "mouse move 300 300\nmouse down right\nwait 50ms\nmouse up right\n";
            break;
        case Way::Cancel:
            script += "mouse move 570 460\nmouse down left\nwait 50ms\nmouse up left\n";
            break;
    }
    script += page.closed;
    script += "waittext 6 69 \"2400\"\n";
    script += "screenshot left.png\n";
    // The page opened again shows the record unchanged; saving writes it.
    script += page.open;
    script += page.saveAll;
    script += page.closed;
    script += "waittext 6 69 \"2400\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(ini(), image);
    EXPECT_EQ(dir.read("KAVRO.KEY"), macros);
    EXPECT_EQ(peer->settings()->rateBitsPerSecond, 2400u);
    // Nothing reached the line: the Esc, Enter and letters all went to the page.
    EXPECT_EQ(received(), "");
}

std::vector<CancelCase> allCancelCases() {
    std::vector<CancelCase> cases;
    for (Page p : {Page::Communication, Page::Strings, Page::FKeys, Page::General, Page::Protocol}) {
        for (Way w : {Way::EscInFirstField, Way::RightClick, Way::Cancel}) cases.push_back({p, w});
    }
    return cases;
}

std::string cancelCaseName(const ::testing::TestParamInfo<CancelCase>& param) {
    static const char* const pages[] = {"Communication", "Strings", "FKeys", "General", "Protocol"};
    static const char* const ways[] = {"EscInFirstField", "RightClick", "Cancel"};
    return std::string(pages[static_cast<int>(param.param.page)]) + "_" + ways[static_cast<int>(param.param.way)];
}

INSTANTIATE_TEST_SUITE_P(PagesAndWays, CancelRun, ::testing::ValuesIn(allCancelCases()), cancelCaseName);

}  // namespace

namespace {

// A KAVRO.INI that cannot be replaced (read-only) stays as it was, and the
// save says so with the error box; the new values stay in force.
TEST_F(SetupRun, SaveOverAReadOnlyFileShowsBadFilenameAndKeepsTheFile) {
    const config::ConfigRecord before = startRecord();
    dir.write("KAVRO.INI", imageOf(before));
    std::filesystem::permissions(dir / "KAVRO.INI", std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
    startPeer();
    std::string script = SkipTitle;
    script +=
        "key Alt-S\nwaittext 460 1 \"Communication\"\ntype \"s\"\nwaittext 150 4 \"Modem Init "
        "String\"\n";
    script += "type \"ATZ^M\\r\\r\\r\\r\"\n";
    script += "key Enter Enter Enter Enter Enter Enter Enter Enter\n";
    script += "waittext 243 19 \"Bad filename\"\n";
    script += "key Enter\n";
    script += "waitgone 243 19 \"Bad filename\"\n";
    script += "waitgone 150 4 \"Modem Init String\"\n";
    script += ExitProgram;
    const RunResult r = run(script);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(ini(), imageOf(before));
    EXPECT_FALSE(std::filesystem::exists(dir / "KAVRO.IN$"));
}

}  // namespace
