// A child of the virtual PC (tests/pc_exec/VirtualPcChildProgram.cpp, a
// second program linking pc/) started with DOS function 4Bh by a headless
// machine whose COM1 holds a raw call through the real modem to a loopback
// TCP peer. The machine serves the child's host-service requests and report
// calls, its keyboard feeds the child's, and its line goes to the child's
// interrupt handler while the child holds the port.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/host/HeadlessHost.h"
#include "tests/pc_modem/ModemHarness.h"

namespace pc {
namespace {

using namespace std::chrono_literals;

// Runs a child program on a headless machine and checks that memory, keys, serial line and end
// code pass correctly between child, parent and a TCP peer. The fixture dials the call by polling
// the UART, then installs the parent's receive handler, so the tests start with the call up. Each
// test blocks in run() until the child has ended, so whatever must happen meanwhile is done by a
// second thread, joined before the results are read. The parent keeps the addresses the child
// registers and follows them when the child calls the report routine.
constexpr uint16_t Com1 = 0x3F8;
constexpr uint8_t DataReady = 0x01, TransmitterEmpty = 0x20, CarrierDetect = 0x80;

// Builds a DOS command tail: a length byte, the text, and a carriage return that the length leaves
// out. "vars" becomes 04h, the four letters, 0Dh. The length has to fit in one byte.
std::vector<uint8_t> tail(const std::string& text) {
    const std::string dos = std::string(1, static_cast<char>(text.size())) + text + "\r";
    return {dos.begin(), dos.end()};
}

// What the parent's report routine saw of the child's variables.
struct Report {
    uint8_t code = 0;
    uint32_t value32 = 0;
    std::string text;
    bool operator==(const Report&) const = default;
    // GoogleTest finds this by its name when a comparison fails. The code goes through int because
    // a uint8_t would be printed as a character.
    friend void PrintTo(const Report& r, std::ostream* out) {
        *out << "{code " << int{r.code} << ", " << r.value32 << ", \"" << r.text << "\"}";
    }
};

// Every test gets its own modem, drive, machine and call. SetUp's order matters: the host service
// is in place before a child can ask for it, and the receive handler comes last because pollUntil
// has to read the modem's answers itself.
class VirtualPcChildTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformConfig config;
        ASSERT_FALSE(config.parse(
            "[com1]\nattach = modem\nsocket = " + m_modem.socketPath + "\npaced = no\n",
            m_drive.file("kavro-pc.ini")));
        config.drives = {{'C', m_drive.path()}};
        config.workingDirectory = m_drive.path();
        config.programDirectory = m_drive.path();
        std::filesystem::create_directory(m_drive.path() + "/Tools");
        // A copy: a link leading out of the drive is not followed.
        std::filesystem::copy_file(KAVRO_CHILD_PROGRAM, m_drive.path() + "/Tools/child");
        machine = Machine::create(config, HeadlessHost::create());
        ASSERT_TRUE(machine);
        // The tests that start plain "CHILD" rely on this current directory; only the first one
        // gives the full path.
        ASSERT_TRUE(machine->dos().changeDirectory("C:\\TOOLS").ok());
        installHostService();

        PortBus& ports = machine->ports();
        // Bit 7 of the line control register turns the first two ports into the divisor latch. The
        // write of 03h below clears it again, so that they are data and interrupt enable once
        // more.
        ports.out8(Com1 + 3, 0x80);  // divisor 1: 115200 bit/s
        ports.out8(Com1 + 0, 0x01);
        ports.out8(Com1 + 1, 0x00);
        ports.out8(Com1 + 3, 0x03);  // 8N1
        ports.out8(Com1 + 4, 0x0B);  // DTR, RTS, OUT2
        send(modem_test::dialString(m_server.port(), "raw:"));
        const int fd = m_server.accept(10000);
        ASSERT_GE(fd, 0);
        peer = std::make_unique<modem_test::RawPeer>(fd);
        // The second wait takes the rest of the CONNECT line out of the UART. Otherwise it would
        // land in m_parentReceived, which the tests expect to be empty.
        ASSERT_TRUE(pollUntil("CONNECT"));
        ASSERT_TRUE(pollUntil("\n"));
        installParentHandler();
    }

    // The handler uses the mutex and the string, which are declared after the machine and so are
    // destroyed before it. Clearing the vector keeps a late interrupt from reaching them. The
    // machine is null if SetUp failed early.
    void TearDown() override {
        if (machine) {
            machine->cpu().setVector(0x0C, {});
        }
    }

    // The parent's host service, as a terminal offers it: the port in use,
    // the report routine, and the registered variables.
    void installHostService() {
        // Runs when the child makes a far call to the registered address. The three addresses
        // belong to the child, hence callerMemory; an empty view is recorded as code FFh so that
        // the comparison of reports fails visibly.
        reportRoutine = machine->cpu().registerFarRoutine([this] {
            const auto code = machine->callerMemory(m_status, 1);
            const auto value = machine->callerMemory(m_value32, 4);
            const auto text = machine->callerMemory(m_text, 256);
            if (code.empty() || value.empty() || text.empty()) {
                reports.push_back(Report{0xFF, 0, "unreadable"});
                return;
            }
            Report report;
            report.code = code[0];
            std::memcpy(&report.value32, value.data(), 4);
            // The text is a length byte followed by its characters, at most 255, which is why 256
            // bytes are mapped.
            report.text.assign(reinterpret_cast<const char*>(&text[1]), text[0]);
            // Stored before the answer is written below, so the report shows the child's text as
            // it was at the call.
            reports.push_back(report);
            if (report.code == 0x04) {
                const std::string name = "UPLOAD.BIN";
                text[0] = static_cast<uint8_t>(name.size());
                std::memcpy(&text[1], name.data(), name.size());
            }
        });
        machine->cpu().setVector(0x10, [this](Registers& regs) {
            // Counted ahead of the AH check, so that a video request passed on to the parent would
            // show in the total.
            ++hostRequests;
            if (regs.ah() != 0x63) {
                return;
            }
            const FarPointer at = regs.dsDx();
            // Writes an answer at the child's DS:DX, and only if the whole range can be reached.
            auto put = [&](const std::vector<uint8_t>& bytes) {
                const auto memory = machine->callerMemory(at, static_cast<uint32_t>(bytes.size()));
                if (memory.size() == bytes.size()) {
                    std::memcpy(memory.data(), bytes.data(), bytes.size());
                }
            };
            switch (regs.al()) {
                case 1:
                    // The port base 3F8h, low byte first.
                    put({0xF8, 0x03});
                    break;
                case 2:
                    put({0x04});
                    break;
                case 4:
                    // Far pointer order: offset, then segment, each low byte first. The child
                    // reads it back as two words.
                    put({static_cast<uint8_t>(reportRoutine.offset),
                         static_cast<uint8_t>(reportRoutine.offset >> 8),
                         static_cast<uint8_t>(reportRoutine.segment),
                         static_cast<uint8_t>(reportRoutine.segment >> 8)});
                    break;
                case 5:
                    m_status = at;
                    break;
                case 6:
                    m_value32 = at;
                    break;
                case 7:
                    m_text = at;
                    break;
                // Requests 0 and 8, which the child also makes, end here: counted but not
                // answered.
                default:
                    break;
            }
        });
    }

    // The parent's own receive handler on IRQ 4, as a terminal has it.
    void installParentHandler() {
        machine->cpu().setVector(0x0C, [this](Registers&) {
            PortBus& ports = machine->ports();
            std::lock_guard lock(m_receivedMutex);
            // Empties the receiver before the end-of-interrupt is sent, so one interrupt may
            // deliver several bytes.
            while (ports.in8(Com1 + 5) & DataReady) {
                m_parentReceived.push_back(static_cast<char>(ports.in8(Com1)));
            }
            ports.out8(0x20, 0x20);
        });
        // Only now may the UART interrupt, with the vector already set. Clearing bit 4 of the mask
        // lets IRQ 4 through, which arrives at vector 08h + 4 = 0Ch.
        machine->ports().out8(Com1 + 1, 0x01);
        machine->ports().out8(0x21, static_cast<uint8_t>(machine->ports().in8(0x21) & ~0x10));
    }

    std::string parentReceived() {
        std::lock_guard lock(m_receivedMutex);
        return m_parentReceived;
    }

    void send(const std::string& text) {
        for (const char c : text) {
            while ((machine->ports().in8(Com1 + 5) & TransmitterEmpty) == 0) {
                machine->sleepFor(1ms);
            }
            machine->ports().out8(Com1, static_cast<uint8_t>(c));
        }
    }

    // Before the handler is installed: the UART polled.
    bool pollUntil(const std::string& text) {
        // Reading stops at the byte that completes the text; what follows stays in the UART for
        // the next call. Gives up after 10 s.
        std::string got;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (machine->ports().in8(Com1 + 5) & DataReady) {
                got.push_back(static_cast<char>(machine->ports().in8(Com1)));
            } else {
                machine->sleepFor(1ms);
            }
        }
        return got.find(text) != std::string::npos;
    }

    DosStatus run(const std::string& program, const std::string& tailText) {
        try {
            // Returns once the child has ended. ProgramEnd is caught here because the callers have
            // a running thread to join, and leaving the test by an exception would destroy that
            // thread unjoined and terminate the process.
            const DosStatus status = machine->execute(program, tail(tailText));
            EXPECT_TRUE(status.ok())
                << "DOS error " << static_cast<int>(machine->dos().lastError());
            return status;
        } catch (const detail::ProgramEnd&) {
            ADD_FAILURE() << "the machine ended";
            return DosStatus{DosError::GeneralFailure};
        }
    }

    // After the child: the call is up and the parent's handler gets the
    // line's bytes again at once.
    void expectLineBackWithTheCallUp() {
        EXPECT_TRUE(machine->ports().in8(Com1 + 6) & CarrierDetect);
        // Marks where the new bytes begin, so that the comparison below also catches stray bytes
        // ahead of "AFTER".
        const std::string before = parentReceived();
        peer->send("AFTER\r\n");
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (parentReceived().find("AFTER") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            machine->sleepFor(5ms);
        }
        EXPECT_EQ(parentReceived().substr(before.size()), "AFTER\r\n");
    }

    modem_test::ModemSetup m_modem;
    modem_test::TcpListener m_server;
    modem_test::TempDir m_drive;
    std::unique_ptr<Machine> machine;
    std::unique_ptr<modem_test::RawPeer> peer;
    FarPointer reportRoutine;
    std::vector<Report> reports;
    std::atomic<int> hostRequests{0};

private:
    // Addresses in the child's memory, set by requests 5, 6 and 7.
    FarPointer m_status, m_value32, m_text;
    std::mutex m_receivedMutex;
    std::string m_parentReceived;
};

TEST_F(VirtualPcChildTest, HostServiceAndReportsReachTheParentWithTheChildsMemory) {
    ASSERT_TRUE(run("C:\\TOOLS\\CHILD", "vars").ok());
    EXPECT_EQ(machine->takeReturnCode(), 0);
    // The report routine read the child's variables as they were at each call.
    const std::vector<Report> expected = {{0x04, 0, ""}, {0x0F, 0x12345678, "HELLO"}};
    EXPECT_EQ(reports, expected);
    // Five registrations; the video request never reached the parent.
    EXPECT_EQ(hostRequests.load(), 5);
}

TEST_F(VirtualPcChildTest, KeysTypedInTheParentReachTheChildsKeyboard) {
    // The 'a' comes first to show that the child reads on past other keys until Escape.
    std::thread typist([this] {
        std::this_thread::sleep_for(300ms);
        (void)machine->keyboard().push(KeyEntry{'a', 0x1E});
        (void)machine->keyboard().push(KeyEntry{0x1B, 0x01});
        machine->wake();
    });
    const DosStatus status = run("CHILD", "escape");
    typist.join();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(machine->takeReturnCode(), 0);
    EXPECT_FALSE(machine->keyboard().peek()) << "the keys went to the child";
}

// Pattern bytes without letters, so "END" marks the end alone.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The set high bit keeps each byte at 80h or above, out of reach of the letters. For i =
        // 1, 7919 >> 3 is 989, its low seven bits are 5Dh, and the byte is DDh.
        out[i] = static_cast<char>(0x80 | ((i * 7919) >> 3 & 0x7F));
    }
    return out;
}

TEST_F(VirtualPcChildTest, TheChildsHandlerHasTheLineUntilItGivesThePortBack) {
    const std::string data = pattern(1 << 20);
    uint64_t sum = 0;
    for (const char c : data) {
        // Without the cast these bytes could count as negative, while the child adds them as 0 to
        // 255.
        sum += static_cast<uint8_t>(c);
    }
    std::atomic<bool> answered{false};
    std::thread far([&] {
        // Data sent before "READY" could still go to the parent's handler, since the child has not
        // yet taken the port.
        if (!modem_test::pumpUntil(
                {peer.get()}, [&] { return peer->received.find("READY") != std::string::npos; },
                20000)) {
            return;
        }
        peer->sendAll(data + "END", {peer.get()}, 30000);
        answered = modem_test::pumpUntil(
            {peer.get()}, [&] { return peer->received.find("\r\n") != std::string::npos; }, 30000);
    });
    const DosStatus status = run("CHILD", "line");
    far.join();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(machine->takeReturnCode(), 0);
    ASSERT_TRUE(answered);
    // "READY" has no line end, so the answer follows it directly. The child takes the 'E' and 'N'
    // of the end mark out of its totals, which leaves exactly the pattern's count and sum.
    EXPECT_EQ(peer->received,
              "READYGOT " + std::to_string(data.size()) + " " + std::to_string(sum) + "\r\n");
    EXPECT_EQ(parentReceived(), "") << "nothing of the child's bytes reached the parent";
    expectLineBackWithTheCallUp();
}

struct EndCase {
    const char* name;
    const char* mode;
    // True if the far thread has to kill the child; the crashing child ends by itself.
    bool killedByPeer;
    int signal;
};

class VirtualPcChildEnd : public VirtualPcChildTest,
                          public ::testing::WithParamInterface<EndCase> {};

TEST_P(VirtualPcChildEnd, AChildThatEndsHoldingTheLineGivesItBackWithTheCallUp) {
    const EndCase& c = GetParam();
    std::thread far([&] {
        if (!modem_test::pumpUntil(
                {peer.get()}, [&] { return peer->received.find("\r\n") != std::string::npos; },
                20000)) {
            return;
        }
        // The number starts after the five characters of "HELD ", and stoi stops at the carriage
        // return: "HELD 4321\r\n" gives 4321.
        const std::string line = peer->received;
        if (c.killedByPeer && line.starts_with("HELD ")) {
            ::kill(std::stoi(line.substr(5)), SIGKILL);
        }
    });
    const DosStatus status = run("CHILD", c.mode);
    far.join();
    ASSERT_TRUE(status.ok());
    // The high byte 01h marks an abnormal end and the low byte holds the signal: 0109h for SIGKILL
    // (9), 0106h for SIGABRT (6).
    EXPECT_EQ(machine->takeReturnCode(), 0x0100 | c.signal);
    EXPECT_TRUE(peer->received.starts_with("HELD "));
    EXPECT_EQ(parentReceived(), "");
    expectLineBackWithTheCallUp();
}

INSTANTIATE_TEST_SUITE_P(Ends, VirtualPcChildEnd,
                         ::testing::Values(EndCase{"Killed", "hold", true, SIGKILL},
                                           EndCase{"Fault", "crash", false, SIGABRT}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pc
