/*
 * Runs the lrzsz programs as children of a headless machine and moves whole files over its COM1.
 * Bytes pass from the child through the modem and a telnet connection to a BBS on a second thread,
 * which runs the opposite program. The fixture dials first, through the UART registers, and a test
 * then sets flags that tell the BBS when to start its program and when to speak again. After the
 * child has ended, the UART must receive again on the same call.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/host/HeadlessHost.h"
#include "tests/pc_modem/ModemHarness.h"
#include "tests/support/Eventually.h"

namespace pc {
namespace {

using namespace std::chrono_literals;
using kavro::test::eventually;

constexpr uint16_t Com1 = 0x3F8;
// Data ready and transmitter empty are bits of the line status register at base + 5; carrier
// detect is a bit of the modem status register at base + 6.
constexpr uint8_t DataReady = 0x01, TransmitterEmpty = 0x20, CarrierDetect = 0x80;

std::string readFile(const std::string& path) {
    std::ostringstream out;
    // A file that cannot be opened gives an empty string, which then fails the comparison with the
    // expected contents.
    out << std::ifstream(path, std::ios::binary).rdbuf();
    return out.str();
}

// Every byte value, then a pattern: 0FFh and the ZMODEM and telnet
// specials all cross the call.
std::string testFile(size_t size) {
    std::string out;
    // These 256 bytes are written whatever the size, so a smaller request still returns 256.
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<char>(i));
    }
    for (size_t i = 0; out.size() < size; ++i) {
        // The same size gives the same bytes on every run. The cast keeps the low byte: for i = 1,
        // 7919 >> 3 is 989, or 3DDh, which gives DDh.
        out.push_back(static_cast<char>((i * 7919) >> 3));
    }
    return out;
}

// A telnet BBS on its own thread: greets, runs an lrzsz program (rz unless
// told otherwise) on the call when asked, and sends a line after it when asked.
class Bbs {
public:
    // The thread starts during construction, so m_thread is declared last: the flags and the peer
    // command are initialised by then. The listener is held by reference and must outlive this
    // object.
    Bbs(modem_test::TcpListener& server, std::string downloadDir)
        : m_thread([this, &server, dir = std::move(downloadDir)] { run(server, dir); }) {}
    ~Bbs() {
        // Every pump in run() also ends on stop, so the join does not have to sit out their time
        // limits.
        stop = true;
        m_thread.join();
    }

    // Set before startPeer.
    std::vector<std::string> peer{"rz", "-q", "-y", "-b"};
    // Setting this flag hands over the peer command, which the BBS thread reads after it has seen
    // the flag. A later change to peer would race with that thread.
    std::atomic<bool> startPeer{false};
    // Ends the pump without waiting for the program to exit, for a transfer that cannot finish.
    std::atomic<bool> killPeer{false};
    std::atomic<bool> sendAfter{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> peerEnded{false};
    // Stays -1 when the program had not exited by the time its pump ended.
    std::atomic<int> peerStatus{-1};
    std::atomic<size_t> peerBytesIn{0};

private:
    void run(modem_test::TcpListener& server, const std::string& dir) {
        const int fd = server.accept(10000);
        if (fd < 0) {
            return;
        }
        modem_test::TelnetPeer bbs(fd);
        // The greeting waits until the caller has named its terminal type, so the telnet
        // negotiation has got that far before any text is sent.
        modem_test::pumpUntil({&bbs}, [&] { return bbs.terminalType == "ANSI" || stop; });
        bbs.send("WELCOME\r\n");
        modem_test::pumpUntil(
            {&bbs}, [&] { return startPeer.load() || stop; }, 20000);
        {
            modem_test::ChildProcess program(dir, peer);
            modem_test::pumpUntil(
                {&bbs, &program},
                [&] {
                    peerBytesIn += bbs.data.size();
                    program.feed(bbs.data);
                    if (!program.output.empty()) {
                        bbs.send(program.output);
                        program.output.clear();
                    }
                    // Ended, and all it wrote ("OO" last) forwarded.
                    return (program.exitStatus().has_value() && program.pollFd() < 0) || killPeer ||
                           stop;
                },
                60000);
            if (const auto status = program.exitStatus()) {
                peerStatus = *status;
            }
        }  // a stopped transfer's peer goes with its ChildProcess
        // Set after peerStatus, so whoever sees this flag also sees the final status.
        peerEnded = true;
        modem_test::pumpUntil(
            {&bbs}, [&] { return sendAfter.load() || stop; }, 60000);
        bbs.send("AFTER\r\n");
        // Staying here keeps the thread and its end of the call alive while the test looks at the
        // carrier.
        modem_test::pumpUntil(
            {&bbs}, [&] { return stop.load(); }, 60000);
    }

    std::thread m_thread;
};

// The program's side: COM1 of a headless machine on the built-in modem,
// driven by polling its registers as a small DOS program would.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from here and the test body does not run. TearDown() still does, and then
        // finds bbs empty.
        if (std::system("command -v sz >/dev/null && command -v rz >/dev/null") != 0) {
            GTEST_SKIP() << "lrzsz is not installed";
        }
        ::setenv("SHELL", "/bin/sh", 1);
        PlatformConfig config;
        ASSERT_FALSE(config.parse(
            "[com1]\nattach = modem\nsocket = " + m_modem.socketPath + "\npaced = no\n",
            m_drive.file("kavro-pc.ini")));
        config.drives = {{'C', m_drive.path()}};
        config.workingDirectory = m_drive.path();
        config.programDirectory = m_drive.path();
        machine = Machine::create(config, HeadlessHost::create());
        ASSERT_TRUE(machine);

        PortBus& ports = machine->ports();
        // Bit 7 of the line control register turns the ports at +0 and +1 into the low and high
        // byte of the divisor. Writing 03h afterwards clears that bit and brings the data port
        // back, so it has to come before any data is sent.
        ports.out8(Com1 + 3, 0x80);  // divisor 1: 115200 bit/s
        ports.out8(Com1 + 0, 0x01);
        ports.out8(Com1 + 1, 0x00);
        ports.out8(Com1 + 3, 0x03);  // 8N1
        ports.out8(Com1 + 4, 0x0B);  // DTR, RTS, OUT2
        // The BBS is created before dialling so that its thread is there to accept the call.
        bbs = std::make_unique<Bbs>(m_server, m_download.path());
        send("ATDT127.0.0.1:" + std::to_string(m_server.port()) + "\r");
        ASSERT_TRUE(receiveUntil("CONNECT"));
        ASSERT_TRUE(receiveUntil("WELCOME\r\n"));
        // The connect messages are dropped so that transfer() can require the later text to be all
        // that was received.
        received.clear();
    }

    // Joins the BBS thread while the listener it uses still exists.
    void TearDown() override { bbs.reset(); }

    void send(const std::string& text) {
        for (const char c : text) {
            // This wait has no limit of its own; it ends when the transmitter reports empty.
            while ((machine->ports().in8(Com1 + 5) & TransmitterEmpty) == 0) {
                machine->sleepFor(1ms);
            }
            machine->ports().out8(Com1, static_cast<uint8_t>(c));
        }
    }

    bool receiveUntil(const std::string& text, std::chrono::seconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Received text builds up across calls, so text that came in earlier is found at once,
        // without reading the port.
        while (received.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            if (machine->ports().in8(Com1 + 5) & DataReady) {
                received.push_back(static_cast<char>(machine->ports().in8(Com1)));
            } else {
                machine->sleepFor(1ms);
            }
        }
        return true;
    }

    DosStatus command(const std::string& text) {
        const std::string tail = std::string(1, static_cast<char>(text.size())) + text + "\r";
        try {
            return machine->execute(machine->dos().environment("COMSPEC"),
                                    std::vector<uint8_t>(tail.begin(), tail.end()));
        } catch (const detail::ProgramEnd&) {
            ADD_FAILURE() << "the machine ended";
            return DosStatus{DosError::GeneralFailure};
        }
    }

    // Members are destroyed in reverse order, so the BBS and the machine go before the listener,
    // folders and modem they use.
    modem_test::ModemSetup m_modem;
    modem_test::TcpListener m_server;
    modem_test::TempDir m_drive;
    modem_test::TempDir m_download;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<Bbs> bbs;
    std::string received;

    // Runs the command as the child while the BBS runs its peer; the file
    // must arrive whole, and afterwards the program's UART receives again
    // with the call up, having seen nothing of the transfer.
    void transfer(const std::string& childCommand, const std::string& receivedPath,
                  const std::string& file) {
        // The BBS program has to be started first, because command() does not return until the
        // child has ended and the two must run at the same time.
        bbs->startPeer = true;
        ASSERT_TRUE(command(childCommand).ok());
        EXPECT_EQ(machine->takeReturnCode(), 0);
        // The child can end before its peer does. The status and the received file are final only
        // once this flag is set.
        ASSERT_TRUE(eventually([&] { return bbs->peerEnded.load(); }, 30s));
        EXPECT_EQ(bbs->peerStatus, 0);
        const std::string got = readFile(receivedPath);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two files of 300 KB.
        EXPECT_TRUE(got == file) << "received " << got.size() << " of " << file.size() << " bytes";

        EXPECT_NE(machine->ports().in8(Com1 + 6) & CarrierDetect, 0);
        bbs->sendAfter = true;
        ASSERT_TRUE(receiveUntil("AFTER\r\n"));
        // An exact match shows that no byte of the transfer was left over for the program's UART.
        EXPECT_EQ(received, "AFTER\r\n");
    }
};

TEST_F(LineTest, SzAsACommandChildSendsAFileThroughTheModemAndTelnet) {
    const std::string file = testFile(300 * 1024);
    // The sender's file lies in the folder of drive C:, which is the child's current directory;
    // the BBS's rz writes to the download folder.
    m_drive.write("FILE.BIN", file);
    transfer("/Csz -q -b FILE.BIN", m_download.file("FILE.BIN"), file);
}

TEST_F(LineTest, RzAsACommandChildReceivesAFileFromTheBbs) {
    const std::string file = testFile(300 * 1024);
    m_download.write("UP.BIN", file);
    // The command is replaced before transfer() sets startPeer, and this sz finds UP.BIN in the
    // download folder.
    bbs->peer = {"sz", "-q", "-b", "UP.BIN"};
    transfer("/Crz -q -y -b", m_drive.file("UP.BIN"), file);
}

TEST_F(LineTest, KilledChildGivesTheLineBackWithTheCallUp) {
    // At 64 MB the transfer is far from done when 256 KB have arrived, so the signal meets a
    // running sz.
    m_drive.write("BIG.BIN", testFile(64 * 1024 * 1024));
    bbs->startPeer = true;
    // The transfer is stopped from outside once it is well under way.
    std::thread killer([&] {
        // A separate thread does this because the test's own thread is held in command() until the
        // child ends.
        if (eventually([&] { return bbs->peerBytesIn.load() > 256 * 1024; }, 30s)) {
            std::ifstream in(m_drive.file("sz.pid"));
            pid_t pid = 0;
            in >> pid;
            // Process id 0 would send the signal to the test's own process group, so a missing or
            // empty file must not get as far as kill().
            if (pid > 0) {
                ::kill(pid, SIGKILL);
            }
        }
        // Set even when no child was killed, so the BBS does not wait on for the rest of the file.
        bbs->killPeer = true;
    });
    // The shell writes down its own process id, and exec puts sz in its place under the same id.
    // The signal therefore hits sz itself, and its end is what the return code reports.
    const DosStatus status = command("/Cecho $$ > sz.pid; exec sz -q -b BIG.BIN");
    // Joined before the ASSERT, since leaving the test with a thread still joinable would
    // terminate the whole run.
    killer.join();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(machine->takeReturnCode(), 0x0109);  // ended by signal 9
    ASSERT_TRUE(eventually([&] { return bbs->peerEnded.load(); }, 30s));
    EXPECT_NE(machine->ports().in8(Com1 + 6) & CarrierDetect, 0);
    bbs->sendAfter = true;
    // This looks for the text among whatever arrives, where transfer() insists on nothing else.
    EXPECT_TRUE(receiveUntil("AFTER\r\n"));
}

}  // namespace
}  // namespace pc
