/*
 * Drives an emulated serial port through its registers and checks what reaches the other end of
 * its cable, which is a socket peer in the test, nothing at all, or a real kavro-modem process.
 * Register writes go over the bus to the port and its line attachment; what the far end does comes
 * back later through the status and data registers, so most checks poll with eventually. The modem
 * tests find their socket through XDG_RUNTIME_DIR, which is state of the whole process: they set
 * it before connecting and unset it at the end. They also have to end the detached modem
 * themselves.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "SerialFixture.h"
#include "pc/serial/ModemLauncher.h"

namespace pc::serial::test {
namespace {

using namespace pc::uart;

struct TempDir {
    // mkdtemp writes the chosen name over the X's, so it needs a writable array. The check is an
    // EXPECT because gtest's fatal ASSERT macros cannot be used in a constructor.
    TempDir() {
        char name[] = "/tmp/kavro-serial-test-XXXXXX";
        EXPECT_NE(::mkdtemp(name), nullptr);
        path = name;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// A port on the bus whose cable goes to a listening socket.
struct AttachedPort {
    // A null line gives a port with no cable. The bus is kept by reference and must outlive this
    // object.
    AttachedPort(Cpu& cpu, PortBus& bus, std::unique_ptr<LineAttachment> line)
        : m_bus(bus), port(SerialRig::unpaced(), cpu.pic(), std::move(line)) {
        port.attachTo(bus);
    }
    // The destructor body runs before the members are destroyed, so the bus lets go of the UART
    // while it still exists. It also frees the Com1 addresses for a later port on the same bus.
    ~AttachedPort() { m_bus.detach(port.uart()); }
    uint8_t in(uint16_t offset) { return m_bus.in8(static_cast<uint16_t>(Com1 + offset)); }
    void out(uint16_t offset, uint8_t value) { m_bus.out8(static_cast<uint16_t>(Com1 + offset), value); }

    PortBus& m_bus;
    ComPort port;
};

TEST(LineAttachment, DtrStaysUpWhenTheProgramLeavesAndTheNextOneFindsTheCarrier) {
    TempDir dir;
    std::string error;
    auto peer = CablePeer::listen(dir.path / "peer.sock", error);
    ASSERT_TRUE(peer) << error;
    Cpu cpu;
    PortBus bus;
    using cable::DteLine::Dtr;
    using cable::DteLine::Rts;
    {
        auto line = CableLine::connect(dir.path / "peer.sock", error);
        ASSERT_TRUE(line) << error;
        AttachedPort first(cpu, bus, std::move(line));
        // 0x0B sets bits 0, 1 and 3 of MCR: DTR, RTS and OUT2. Just the first two are cable lines,
        // hence the value Dtr | Rts expected at the peer.
        first.out(Register::ModemControl, 0x0B);
        // The peer must have seen the lines before the block ends and closes the cable, or there
        // would be no last state for it to hold.
        ASSERT_TRUE(peer->waitForDteLines([](uint8_t l) { return l == (Dtr | Rts); }, 2000ms));
        peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
        ASSERT_TRUE(eventually([&] { return first.in(Register::ModemStatus) & ModemStatus::DataCarrierDetect; }));
    }
    // The program is gone; the far end still holds DTR as last set.
    ASSERT_TRUE(eventually([&] { return !peer->connected(); }));
    EXPECT_EQ(peer->dteLines(), std::optional<uint8_t>(Dtr | Rts));

    auto line = CableLine::connect(dir.path / "peer.sock", error);
    ASSERT_TRUE(line) << error;
    AttachedPort second(cpu, bus, std::move(line));
    ASSERT_TRUE(eventually([&] { return peer->connected(); }));
    // The DCE tells a new cable its lines; until the program writes MCR no
    // line change goes the other way.
    peer->setLines(cable::DceLine::Cts | cable::DceLine::Dsr | cable::DceLine::Dcd);
    EXPECT_TRUE(eventually([&] { return second.in(Register::ModemStatus) & ModemStatus::DataCarrierDetect; }));
    // Nothing signals that a message was not sent, so the test gives an unwanted line change time
    // to arrive before it looks.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(peer->dteLines(), std::optional<uint8_t>(Dtr | Rts));
}

TEST(LineAttachment, NothingAttached) {
    Cpu cpu;
    PortBus bus;
    AttachedPort port(cpu, bus, nullptr);
    port.out(Register::ModemControl, 0x0B);
    // The whole register is compared, so the change bits in the low half must be clear too.
    EXPECT_EQ(port.in(Register::ModemStatus), 0x00);  // no CTS, DSR, DCD
    port.out(Register::Data, 'A');
    std::this_thread::sleep_for(20ms);
    // Without CTS the transmitter holds: a modem string goes nowhere.
    EXPECT_EQ(port.in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty, 0);
    EXPECT_EQ(port.in(Register::LineStatus) & LineStatus::DataReady, 0);
}

TEST(LineAttachment, PrivateSocketDirectory) {
    TempDir dir;
    const auto sub = dir.path / "sockets";
    // An empty string means the directory is acceptable; otherwise the result is the reason for
    // refusal.
    EXPECT_EQ(checkPrivateDirectory(sub), "");  // missing: the modem makes it
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    EXPECT_EQ(checkPrivateDirectory(sub), "");
    ASSERT_EQ(::chmod(sub.c_str(), 0755), 0);
    EXPECT_NE(checkPrivateDirectory(sub).find("open to other users"), std::string::npos);
    // The link points at a real directory, which is open to others at this moment. The expected
    // message shows that the link itself is judged, not its target.
    const auto link = dir.path / "link";
    ASSERT_EQ(::symlink(sub.c_str(), link.c_str()), 0);
    EXPECT_NE(checkPrivateDirectory(link).find("not a directory"), std::string::npos);

    ModemLaunch launch;
    // The directory still has mode 0755, so connectModem must fail and pass on the reason from the
    // directory check.
    launch.socket = sub / "modem-com1.sock";
    std::string error;
    EXPECT_FALSE(connectModem(launch, error));
    EXPECT_NE(error.find("open to other users"), std::string::npos) << error;
}

TEST(LineAttachment, SocketPathsFollowTheRuntimeDirectory) {
    ::setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(modemSocketPath(2), std::filesystem::path("/run/user/4242/kavroterm/modem-com2.sock"));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(modemSocketPath(1), std::filesystem::path("/tmp/kavroterm-" + std::to_string(::getuid()) +
                                                        "/modem-com1.sock"));
}

// The kavro-modem serving socket, found by its command line (the detached
// modem is a grandchild: the socket's peer is the process that exited).
int modemServing(const std::filesystem::path& socket) {
    // Goes through the process directories of /proc, whose names are all digits, and returns the
    // first match as a process ID.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // Arguments in cmdline each end with a NUL. Searching for the path plus that NUL means the
        // path must end its argument, so a longer path that starts alike does not match. A process
        // that has gone in the meantime reads as empty and is passed over.
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (cmdline.find(ModemProgramName) != std::string::npos &&
            cmdline.find(socket.string() + '\0') != std::string::npos) {
            return std::stoi(name);
        }
    }
    return -1;
}

TEST(LineAttachment, StartsTheModemWhenNoneIsRunning) {
    const std::filesystem::path program = std::filesystem::path(KAVRO_BIN_DIR) / ModemProgramName;
    if (::access(program.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "kavro-modem not built";
    }
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    ModemLaunch launch;
    launch.comNumber = 3;
    // The first directory does not exist: the search has to go on to the next one.
    launch.programDirectories = {"/nonexistent", KAVRO_BIN_DIR};
    std::string error;
    auto line = connectModem(launch, error);
    ASSERT_TRUE(line) << error;
    // This ID serves as a mark of the socket's owner, to be compared with that of the second
    // connection.
    const int modemPid = line->peerProcess();
    ASSERT_GT(modemPid, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "kavroterm" / "modem-com3.sock"));
    EXPECT_EQ(checkPrivateDirectory(dir.path / "kavroterm"), "");
    {
        Cpu cpu;
        PortBus bus;
        AttachedPort port(cpu, bus, std::move(line));
        port.out(Register::ModemControl, 0x0B);
        // Without CTS the transmitter would hold the first character, so the command waits for the
        // modem's lines.
        ASSERT_TRUE(eventually([&] { return port.in(Register::ModemStatus) & ModemStatus::ClearToSend; }));
        for (char c : std::string("AT\r")) {
            // A write while the holding register is full would overwrite the character before it.
            ASSERT_TRUE(eventually([&] { return port.in(Register::LineStatus) & LineStatus::TransmitterHoldingEmpty; }));
            port.out(Register::Data, static_cast<uint8_t>(c));
        }
        std::string reply;
        // The reply comes in pieces, so each poll drains what is ready and adds it to the text.
        // Searching for OK allows other output, such as an echo, before it.
        EXPECT_TRUE(eventually([&] {
            while (port.in(Register::LineStatus) & LineStatus::DataReady) {
                reply += static_cast<char>(port.in(Register::Data));
            }
            return reply.find("OK\r\n") != std::string::npos;
        })) << reply;
    }
    // A second connection finds the running modem instead of starting one.
    auto again = connectModem(launch, error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->peerProcess(), modemPid);
    again.reset();
    // The socket's peer is the launcher that exited; end the modem itself.
    const int serving = modemServing(dir.path / "kavroterm" / "modem-com3.sock");
    // This has to stop the test on -1: kill would take that as every process it may signal.
    ASSERT_GT(serving, 0);
    ::kill(serving, SIGTERM);
    // Signal 0 only tests whether the process exists. This works because the modem is not a direct
    // child, which would remain as a zombie until waited for.
    EXPECT_TRUE(eventually([&] { return ::kill(serving, 0) != 0; }, 5000ms));
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The modem process is killed: the lines drop as for a modem switched off,
// the program's reads leave it so, and its next write starts a new modem
// whose lines are up before that write goes out.
TEST(LineAttachment, AKilledModemIsReplacedOnTheNextWrite) {
    const std::filesystem::path program = std::filesystem::path(KAVRO_BIN_DIR) / ModemProgramName;
    if (::access(program.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "kavro-modem not built";
    }
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
    ModemLaunch launch;
    launch.comNumber = 2;
    launch.programDirectories = {KAVRO_BIN_DIR};
    // Gets one entry for each successful connection, so its size tells whether an access made the
    // port attach again. It is declared before the port, as is launch, because the port keeps a
    // callback that refers to both.
    std::vector<int> modems;
    Cpu cpu;
    PortBus bus;
    AttachedPort port(cpu, bus, nullptr);
    port.port.attachOnFirstUse([&]() -> std::unique_ptr<LineAttachment> {
        std::string error;
        auto line = connectModem(launch, error);
        EXPECT_TRUE(line) << error;
        if (line) {
            modems.push_back(modemServing(dir.path / "kavroterm" / "modem-com2.sock"));
        }
        return line;
    });
    auto sayAt = [&] {
        for (char c : std::string("AT\r")) {
            EXPECT_TRUE(eventually(
                [&] { return port.in(Register::LineStatus)&LineStatus::TransmitterHoldingEmpty; }));
            port.out(Register::Data, static_cast<uint8_t>(c));
        }
        std::string reply;
        const bool ok = eventually([&] {
            while (port.in(Register::LineStatus)&LineStatus::DataReady) {
                reply += static_cast<char>(port.in(Register::Data));
            }
            return reply.find("OK\r\n") != std::string::npos;
        });
        EXPECT_TRUE(ok) << reply;
    };
    constexpr uint8_t ModemUp = ModemStatus::ClearToSend | ModemStatus::DataSetReady;
    // The first register write runs the callback before it returns, so the count and the lines are
    // checked at once, without polling.
    port.out(Register::ModemControl, 0x0B);
    ASSERT_EQ(modems.size(), 1u);
    ASSERT_GT(modems[0], 0);
    EXPECT_EQ(port.in(Register::ModemStatus)&ModemUp, ModemUp);
    sayAt();

    ASSERT_EQ(::kill(modems[0], SIGKILL), 0);
    // The high four bits are the levels of CTS, DSR, RI and DCD. The low four record changes and
    // may be set by the drop itself, so they are masked out.
    EXPECT_TRUE(eventually([&] { return (port.in(Register::ModemStatus)&0xF0) == 0; }));
    for (int i = 0; i < 100; ++i) {
        (void)port.in(Register::ModemStatus);
        (void)port.in(Register::LineStatus);
    }
    EXPECT_EQ(modems.size(), 1u) << "a read started a modem";

    // Writing the same value as before is enough: the write itself brings the new modem, not a
    // change in the lines.
    port.out(Register::ModemControl, 0x0B);
    ASSERT_EQ(modems.size(), 2u);
    EXPECT_GT(modems[1], 0);
    EXPECT_NE(modems[1], modems[0]);
    EXPECT_EQ(port.in(Register::ModemStatus)&ModemUp, ModemUp);
    sayAt();

    ::kill(modems[1], SIGTERM);
    EXPECT_TRUE(eventually([&] { return ::kill(modems[1], 0) != 0; }, 5000ms));
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace pc::serial::test
