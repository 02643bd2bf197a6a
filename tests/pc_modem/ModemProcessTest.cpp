// The real kavro-modem process, driven through the cable protocol, calling
// and called by real loopback TCP and telnet peers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "ModemCalls.h"
#include "ModemHarness.h"

namespace modem_test {
namespace {

namespace Dce = pc::cable::DceLine;
namespace Dte = pc::cable::DteLine;

// Runs the real modem as a separate process and checks it from both ends: cable clients act as
// terminal programs, and loopback sockets act as the remote systems. A test usually dials, accepts
// the connection on its own listener, then passes data both ways and watches text, line signals
// and process exit. Everything on the test's side runs in one thread, so each wait also pumps the
// peers that must make progress meanwhile; a peer left out of the list is not read. Each test
// starts its own modem, so no call or setting carries over.
std::string everyByte(int copies = 2) {
    std::string bytes;
    for (int copy = 0; copy < copies; ++copy) {
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
    }
    return bytes;
}

std::string pattern(size_t size) {
    std::string bytes(size, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// A listener whose accept queue is full: the kernel drops further SYNs, so a
// connect to it hangs like a call that never gets a carrier.
class StalledListener {
public:
    StalledListener() {
        // With a backlog of 0 and nobody calling accept(), very few connections fill the queue.
        EXPECT_EQ(listen(m_server.fd(), 0), 0);
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because once the queue is full a blocking connect would hang the
            // constructor. The result is ignored for the same reason: the connects may stay
            // unfinished.
            m_fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_server.port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            (void)connect(m_fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Gives the kernel time to queue the fillers before the test dials; otherwise the modem's
        // own connect could still find room.
        sleepMs(50);
    }
    ~StalledListener() {
        for (const int fd : m_fillers) {
            ::close(fd);
        }
    }
    [[nodiscard]] uint16_t port() const { return m_server.port(); }

private:
    TcpListener m_server;
    // Kept open for the whole test, as closing them early could free places in the queue.
    std::vector<int> m_fillers;
};

TEST(ModemProcess, DialsTelnetServerNegotiatesAndPassesEveryByte) {
    Attached a;
    TcpListener server;
    a.dte.send(dialString(server.port()));
    // The modem dials as soon as it reads the command, so the connection may already wait in the
    // queue when this is called.
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    TelnetPeer bbs(fd);
    // The peer is pumped too, so the option exchange goes on while the test waits for the result.
    ASSERT_TRUE(a.dte.waitForText("CONNECT 2400", {&bbs}));
    ASSERT_TRUE(a.dte.waitForLines(Dce::Dcd, Dce::Dcd, {&bbs}));

    // Answers the modem owes to the peer's offers and requests. They are searched for anywhere in
    // the stream, since their order is not fixed.
    const std::string expected[] = {
        iac(TELNET_WILL, TELNET_TELOPT_BINARY), iac(TELNET_DO, TELNET_TELOPT_BINARY),
        iac(TELNET_DO, TELNET_TELOPT_SGA),      iac(TELNET_DO, TELNET_TELOPT_ECHO),
        iac(TELNET_WILL, TELNET_TELOPT_TTYPE),  iac(TELNET_WILL, TELNET_TELOPT_NAWS),
        iac(TELNET_WONT, TELNET_TELOPT_LINEMODE), iac(TELNET_DONT, TELNET_TELOPT_STATUS),
    };
    ASSERT_TRUE(pumpUntil({&bbs, &a.dte}, [&] {
        for (const auto& reply : expected) {
            if (bbs.wire.find(reply) == std::string::npos) {
                return false;
            }
        }
        return bbs.terminalType == "ANSI" && bbs.windowSize.size() == 4;
    })) << "terminal type '" << bbs.terminalType << "'";
    // NAWS carries two 16-bit numbers, high byte first: 00 50 is 80 columns and 00 18 is 24 rows.
    // The explicit length keeps the zero bytes.
    EXPECT_EQ(bbs.windowSize, std::string("\0\x50\0\x18", 4));
    // Refused options are never agreed to.
    EXPECT_EQ(bbs.wire.find(iac(TELNET_WILL, TELNET_TELOPT_LINEMODE)), std::string::npos);
    EXPECT_EQ(bbs.wire.find(iac(TELNET_DO, TELNET_TELOPT_STATUS)), std::string::npos);

    // Two copies of all 256 values make 512 bytes with two 0FFh among them, so 514 bytes are
    // expected on the wire. That leaves no room for a NUL after CR either, as telnet would add
    // outside binary mode.
    const std::string all = everyByte();
    a.dte.received.clear();
    // Taken after the negotiation, so that only the data is counted.
    const size_t wireBefore = bbs.wire.size();
    a.dte.send(all);
    ASSERT_TRUE(pumpUntil({&bbs, &a.dte}, [&] { return bbs.data.size() >= all.size(); }));
    EXPECT_EQ(bbs.data, all);
    // On the wire each 0FFh went doubled.
    EXPECT_EQ(bbs.wire.size() - wireBefore, all.size() + 2);

    bbs.send(all);
    ASSERT_TRUE(pumpUntil({&bbs, &a.dte}, [&] { return a.dte.received.size() >= all.size(); }));
    EXPECT_EQ(a.dte.received, all);
}

// lrzsz's sz on a telnet BBS, rz on the terminal's side of the modem: a
// ZMODEM file of every byte value crosses the telnet call intact.
TEST(ModemProcess, ZmodemTransferOverTelnetWithLrzsz) {
    if (system("command -v sz >/dev/null && command -v rz >/dev/null") != 0) {
        GTEST_SKIP() << "lrzsz is not installed";
    }
    TempDir bbsDir;
    TempDir downloadDir;
    // 262,144 random bytes and 64 copies of all byte values (16,384) make 278,528 bytes.
    const std::string file = pattern(256 * 1024) + everyByte(64);
    bbsDir.write("FILE.BIN", file);

    Attached a;
    TcpListener server;
    a.dte.send(dialString(server.port()));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    TelnetPeer bbs(fd);
    ASSERT_TRUE(a.dte.waitForText("CONNECT", {&bbs}));
    // Let the options settle so that both directions are binary.
    pumpUntil({&bbs, &a.dte}, [&] { return bbs.terminalType == "ANSI"; });
    // Anything left from the connect would be fed to rz and sz as if it were part of the transfer,
    // so both buffers start empty.
    a.dte.received.clear();
    bbs.data.clear();

    ChildProcess sz(bbsDir.path(), {"sz", "-q", "FILE.BIN"});
    ChildProcess rz(downloadDir.path(), {"rz", "-q", "-y"});
    // The condition does the copying as well: on each pass sz's output goes through the telnet
    // peer and the modem to rz, and rz's answers come back the other way. Both directions are
    // needed, as ZMODEM waits for replies.
    const bool done = pumpUntil(
        {&bbs, &a.dte, &sz, &rz},
        [&] {
            // feed() writes only what the pipe takes and leaves the rest in the buffer for the
            // next pass, so a full pipe does not block the loop.
            sz.feed(bbs.data);
            if (!sz.output.empty()) {
                bbs.send(sz.output);
                sz.output.clear();
            }
            rz.feed(a.dte.received);
            if (!rz.output.empty()) {
                a.dte.send(rz.output);
                rz.output.clear();
            }
            // Both programs must have ended; stopping after the first could cut off the closing
            // exchange.
            return rz.exitStatus().has_value() && sz.exitStatus().has_value();
        },
        60000);
    ASSERT_TRUE(done);
    EXPECT_EQ(rz.exitStatus(), std::optional<int>(0));
    EXPECT_EQ(sz.exitStatus(), std::optional<int>(0));
    std::ostringstream received;
    received << std::ifstream(downloadDir.file("FILE.BIN"), std::ios::binary).rdbuf();
    const std::string got = received.str();
    // Compared as a boolean, so that a mismatch prints the sizes and not the whole file.
    EXPECT_TRUE(got == file) << "received " << got.size() << " of " << file.size() << " bytes";
}

TEST(ModemProcess, DialsRawServerThroughAliasTable) {
    TcpListener server;
    // The listener has to exist first, because its port is written into the modem's configuration.
    // The word raw after the address makes this a call without telnet.
    Attached a("[modem.aliases]\n555-0100 = 127.0.0.1:" + std::to_string(server.port()) + " raw\n");
    // The space after DT is not part of the number that is looked up.
    a.dte.send("ATDT 555-0100\r");
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    RawPeer peer(fd);
    ASSERT_TRUE(a.dte.waitForText("CONNECT 2400", {&peer}));
    a.dte.received.clear();

    const std::string all = everyByte();
    a.dte.send(all);
    ASSERT_TRUE(pumpUntil({&peer, &a.dte}, [&] { return peer.received.size() >= all.size(); }));
    EXPECT_EQ(peer.received, all);  // nothing added: no telnet on a raw call
    peer.send(all);
    ASSERT_TRUE(pumpUntil({&peer, &a.dte}, [&] { return a.dte.received.size() >= all.size(); }));
    EXPECT_EQ(a.dte.received, all);
}

TEST(ModemProcess, ConnectNamesTheDteRate) {
    Attached a;
    TcpListener server;
    // Sent before the dial, replacing the 2400 that the client reports when it connects.
    a.dte.sendRate(38400);
    a.dte.send(dialString(server.port(), "raw:"));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    RawPeer peer(fd);
    EXPECT_TRUE(a.dte.waitForText("\r\nCONNECT 38400\r\n", {&peer}));
}

struct FailedDial {
    const char* name;
    // A function and not a string, so that closedPort() picks its port when the test runs, right
    // before the dial.
    std::function<std::string()> command;
    const char* result;
};

class DialFailureTest : public ::testing::TestWithParam<FailedDial> {};

TEST_P(DialFailureTest, Reports) {
    Attached a;
    a.dte.send(GetParam().command());
    // Longer than the default wait, since a failing name lookup may take some seconds.
    EXPECT_TRUE(a.dte.waitForText(std::string("\r\n") + GetParam().result + "\r\n", {}, 8000))
        << a.dte.received;
    EXPECT_FALSE(a.dte.dcd());
    // The modem is back in command mode.
    a.dte.received.clear();
    // An OK to a plain AT shows that the failed dial left no half-open state behind.
    a.dte.send("AT\r");
    EXPECT_TRUE(a.dte.waitForText("OK"));
}

INSTANTIATE_TEST_SUITE_P(
    Dials, DialFailureTest,
    ::testing::Values(
        FailedDial{"RefusedIsBusy", [] { return dialString(closedPort()); }, "BUSY"},
        FailedDial{"RefusedAtX0IsNoCarrier", [] { return "ATX0" + dialString(closedPort()).substr(2); },
                   "NO CARRIER"},
        FailedDial{"UnknownHost", [] { return std::string("ATDTno-such-host.invalid\r"); },
                   "NO CARRIER"},
        FailedDial{"NumberNotInTable", [] { return std::string("ATDT5559999\r"); }, "NO CARRIER"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemProcess, NoConnectionWithinS7IsNoCarrier) {
    StalledListener server;
    Attached a;
    // Taken before the command is sent, so the measured time cannot be shorter than the modem's
    // own wait.
    const auto start = std::chrono::steady_clock::now();
    a.dte.send("ATS7=1" + dialString(server.port()).substr(2));
    EXPECT_TRUE(a.dte.waitForText("NO CARRIER", {}, 5000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // S7=1 is one second, checked with 100 ms of tolerance. A dial refused at once would also say
    // NO CARRIER, and the lower bound tells the two apart.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
}

TEST(ModemProcess, KeyPressAbortsDial) {
    StalledListener server;
    Attached a;
    a.dte.send(dialString(server.port()));
    // Lets the dial get under way, so that the key arrives during it and not together with the
    // command.
    sleepMs(100);
    a.dte.send("\x1b");
    // Half a second is far below the carrier wait, so only the key can have ended the dial.
    EXPECT_TRUE(a.dte.waitForText("NO CARRIER", {}, 500));
}

TEST(ModemProcess, RemoteCloseGivesNoCarrierAndDropsDcd) {
    Attached a;
    TcpListener server;
    auto peer = connectRaw(a, server);
    ASSERT_TRUE(peer);
    // Sent right before the close: the modem must deliver these bytes first and report NO CARRIER
    // after them.
    peer->send("bye");
    peer->close();
    EXPECT_TRUE(a.dte.waitForText("bye\r\nNO CARRIER\r\n"));
    EXPECT_TRUE(a.dte.waitForLines(Dce::Dcd, 0));
}

TEST(ModemProcess, EscapeKeepsCallThenOnlineThenHangUp) {
    Attached a;
    TcpListener server;
    auto peer = connectRaw(a, server);
    ASSERT_TRUE(peer);

    // Silence ahead of the pluses; without it they would be passed on as data.
    sleepMs(150);
    a.dte.send("+++");
    ASSERT_TRUE(a.dte.waitForText("\r\nOK\r\n", {peer.get()}));
    EXPECT_TRUE(a.dte.dcd());
    // In command mode the remote's bytes wait.
    peer->send("held");
    // The condition never holds, so this simply pumps for 200 ms, long enough for the bytes to
    // show up if the modem let them through.
    pumpUntil({peer.get(), &a.dte}, [] { return false; }, 200);
    EXPECT_EQ(a.dte.received.find("held"), std::string::npos);
    a.dte.send("ATO\r");
    // The held bytes must follow the CONNECT result directly, neither lost nor ahead of it.
    ASSERT_TRUE(a.dte.waitForText("CONNECT 2400\r\nheld", {peer.get()}));
    a.dte.send("after");
    ASSERT_TRUE(pumpUntil({peer.get(), &a.dte}, [&] { return peer->received == "after"; }));

    sleepMs(150);
    // Forgets the earlier OK, which would otherwise satisfy the next wait at once.
    a.dte.received.clear();
    a.dte.send("+++");
    ASSERT_TRUE(a.dte.waitForText("\r\nOK\r\n", {peer.get()}));
    a.dte.send("ATH\r");
    // The first OK belongs to the escape and the second to ATH. They are adjacent only because the
    // command is not echoed between them.
    ASSERT_TRUE(a.dte.waitForText("\r\nOK\r\n\r\nOK\r\n", {peer.get()}));
    EXPECT_TRUE(a.dte.waitForLines(Dce::Dcd, 0, {peer.get()}));
    EXPECT_TRUE(pumpUntil({peer.get(), &a.dte}, [&] { return peer->closedByPeer; }));
    EXPECT_EQ(peer->received, "after");  // "+++" never reached the remote
}

TEST(ModemProcess, DtrDropHangsUpWithD2AndNotWithD0) {
    for (const bool hangUp : {true, false}) {
        SCOPED_TRACE(hangUp ? "&D2" : "&D0");
        Attached a;
        TcpListener server;
        if (!hangUp) {
            // &D2 is the default, so only the other case needs a command.
            a.dte.send("AT&D0\r");
            ASSERT_TRUE(a.dte.waitForText("OK"));
        }
        auto peer = connectRaw(a, server);
        ASSERT_TRUE(peer);
        // Reports RTS alone, which means that DTR has dropped. RTS stays up so that the modem may
        // still send the NO CARRIER text.
        a.dte.sendLines(Dte::Rts);
        if (hangUp) {
            EXPECT_TRUE(a.dte.waitForText("NO CARRIER", {peer.get()}));
            EXPECT_TRUE(a.dte.waitForLines(Dce::Dcd, 0, {peer.get()}));
            EXPECT_TRUE(pumpUntil({peer.get(), &a.dte}, [&] { return peer->closedByPeer; }));
        } else {
            // That nothing happens can only be shown by waiting: 300 ms are pumped before the call
            // is checked.
            pumpUntil({peer.get(), &a.dte}, [] { return false; }, 300);
            EXPECT_TRUE(a.dte.dcd());
            EXPECT_FALSE(peer->closedByPeer);
        }
    }
}

TEST(ModemProcess, CallKeptForTheNextProgram) {
    ModemSetup modem;
    TcpListener server;
    // Declared outside the block, so the remote end stays open when the first program's client is
    // destroyed.
    std::unique_ptr<RawPeer> peer;
    {
        CableClient first(modem.socketPath);
        peer = dialRaw(first, server, "CONNECT");
        ASSERT_TRUE(peer);
    }  // the program exits with the call up
    // Sent while no program is attached; the modem has to keep it for the next one.
    peer->send("while you were away");
    sleepMs(100);

    // The next program starts with its lines low, as a UART before it is
    // programmed, then raises them: the call must survive that.
    CableClient next(modem.socketPath, false);
    next.sendLines(0);
    ASSERT_TRUE(next.waitForLines(Dce::Dcd, Dce::Dcd, {peer.get()}));
    // RTS permits the modem to send, so the kept text comes out only from here on.
    next.sendLines(Dte::Dtr | Dte::Rts);
    EXPECT_TRUE(next.waitForText("while you were away", {peer.get()}));
    next.send("hello again");
    EXPECT_TRUE(pumpUntil({peer.get(), &next}, [&] { return peer->received == "hello again"; }));
    EXPECT_FALSE(peer->closedByPeer);
}

TEST(ModemProcess, LaterProgramHasThePortUntilItLeaves) {
    Attached a;  // the terminal
    TcpListener server;
    auto peer = connectRaw(a, server);
    ASSERT_TRUE(peer);
    {
        // The transfer engine attaches on top and owns the line meanwhile.
        CableClient engine(a.modem.socketPath);
        // Seeing DCD shows that the modem has taken the new client on; only then may the remote
        // send, or its text could still go to the terminal.
        ASSERT_TRUE(engine.waitForLines(Dce::Dcd, Dce::Dcd, {peer.get()}));
        peer->send("for the engine");
        ASSERT_TRUE(engine.waitForText("for the engine", {peer.get()}));
        engine.send("from the engine");
        // The exact comparison below would fail if any of this reached the remote.
        a.dte.send("ignored while the engine runs");
        ASSERT_TRUE(pumpUntil({peer.get(), &engine, &a.dte},
                              [&] { return peer->received == "from the engine"; }));
        EXPECT_TRUE(a.dte.received.empty());
    }
    // Needed because the next comparison is for equality, not for a part of the text.
    peer->received.clear();
    peer->send("back to the terminal");
    EXPECT_TRUE(a.dte.waitForText("back to the terminal", {peer.get()}));
    a.dte.send("terminal again");
    EXPECT_TRUE(pumpUntil({peer.get(), &a.dte}, [&] { return peer->received == "terminal again"; }));
}

struct AnswerCase {
    const char* name;
    const char* command;
    // How many RINGs must appear before the connect. With 0 the modem is already waiting in ATA
    // and takes the caller without ringing.
    int rings;
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, IncomingCallIsAnswered) {
    // The port must be known before the modem starts, as it goes into the configuration; the modem
    // then opens it itself.
    const uint16_t port = closedPort();
    Attached a("[modem]\nlisten = 127.0.0.1:" + std::to_string(port) +
               "\nring-interval-ms = 200\n");
    a.dte.send(GetParam().command);
    if (GetParam().rings > 0) {
        // ATS0 gives its OK at once. ATA gives no result until a caller arrives, so waiting for
        // one here would block the test.
        ASSERT_TRUE(a.dte.waitForText("OK"));
    }
    // The modem opens its port once the command has run.
    int fd = -1;
    // Until the port is open the connect is refused, so it is tried up to 100 times, 20 ms apart,
    // about two seconds in all. Each try uses a new socket, since one that failed to connect
    // cannot be relied on for another attempt.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            // Keeps the loop going, and after the last attempt lets the check below report the
            // failure.
            fd = -1;
            sleepMs(20);
        }
    }
    ASSERT_GE(fd, 0);
    RawPeer caller(fd);
    if (GetParam().rings > 0) {
        EXPECT_TRUE(a.dte.waitForLines(Dce::Ri, Dce::Ri, {&caller}));
    }
    ASSERT_TRUE(a.dte.waitForText("CONNECT 2400", {&caller}));
    size_t rings = 0;
    // Each search starts one character after the last hit, so every RING is counted once.
    for (size_t at = a.dte.received.find("RING"); at != std::string::npos;
         at = a.dte.received.find("RING", at + 1)) {
        ++rings;
    }
    EXPECT_EQ(rings, static_cast<size_t>(GetParam().rings));
    // The mask covers both lines and the value only DCD: the call must be up and the ring signal
    // off again.
    EXPECT_TRUE(a.dte.waitForLines(Dce::Dcd | Dce::Ri, Dce::Dcd, {&caller}));
    // A telnet answer opens with the option offers.
    ASSERT_TRUE(pumpUntil({&caller, &a.dte}, [&] {
        return caller.received.find(iac(TELNET_WILL, TELNET_TELOPT_BINARY)) != std::string::npos;
    }));
    a.dte.received.clear();
    // This caller never answers the option offers, and plain text must still pass.
    caller.send("hi");
    EXPECT_TRUE(a.dte.waitForText("hi", {&caller}));
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
                         ::testing::Values(AnswerCase{"AutoAfterTwoRings", "ATS0=2\r", 2},
                                           AnswerCase{"AtaWaitsForCaller", "ATA\r", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ModemProcess, AnsweringIsOffWithoutConfiguration) {
    Attached a;
    // No listen entry is configured, so ATA fails at once and does not wait for a caller that
    // could never come.
    a.dte.send("ATA\r");
    EXPECT_TRUE(a.dte.waitForText("NO CARRIER"));
}

TEST(ModemProcess, RtsLowAndSlowReaderLoseNothingOfOneMegabyte) {
    Attached a;
    TcpListener server;
    auto peer = connectRaw(a, server);
    ASSERT_TRUE(peer);
    const std::string data = pattern(1 << 20);

    a.dte.sendLines(Dte::Dtr);  // RTS low: the modem must hold everything
    sleepMs(50);
    // The first 131,072 bytes must be accepted from the remote although none may go on to the
    // terminal yet.
    ASSERT_TRUE(peer->sendAll(data.substr(0, 128 * 1024), {&a.dte}, 5000));
    pumpUntil({&a.dte}, [] { return false; }, 200);
    EXPECT_TRUE(a.dte.received.empty()) << a.dte.received.size() << " bytes despite RTS low";

    // RTS up, but a reader that does not read for a while.
    a.dte.reading = false;
    // The client now permits sending but is skipped by the pump, so bytes pile up in its socket
    // and the modem has to cope with a cable that takes no more.
    a.dte.sendLines(Dte::Dtr | Dte::Rts);
    pumpUntil({peer.get()}, [] { return false; }, 200);
    a.dte.reading = true;
    std::string rest = data.substr(128 * 1024);
    ASSERT_TRUE(pumpUntil({peer.get(), &a.dte},
                          [&] {
                              if (!rest.empty()) {
                                  // Sent without blocking from inside the pump: a blocking send
                                  // could wait for the modem, which waits for this same thread to
                                  // read the cable.
                                  const ssize_t n = ::send(peer->fd(), rest.data(), rest.size(),
                                                           MSG_DONTWAIT | MSG_NOSIGNAL);
                                  if (n > 0) {
                                      // A send may take only part of the text; the rest goes out
                                      // on a later pass.
                                      rest.erase(0, static_cast<size_t>(n));
                                  }
                              }
                              return a.dte.received.size() >= data.size();
                          },
                          20000));
    EXPECT_EQ(a.dte.received.size(), data.size());
    EXPECT_TRUE(a.dte.received == data);
}

TEST(ModemProcess, CtsDropsWhileTheNetworkCannotTakeMore) {
    Attached a;
    TcpListener server;
    auto peer = connectRaw(a, server);
    ASSERT_TRUE(peer);
    // With the remote not reading, the TCP buffers fill and the modem has nowhere to put further
    // data.
    peer->reading = false;
    // Frames go out without blocking, so that the test sees CTS drop while
    // the modem has stopped reading.
    const std::string chunk = pattern(64 * 1024);
    std::vector<uint8_t> frame;
    size_t frameSent = 0;
    size_t sent = 0;
    // Sends as much of the current frame as the socket takes and builds a new one only when the
    // last is completely out. A frame broken off in the middle would make the modem read later
    // bytes at the wrong place.
    auto push = [&] {
        if (frameSent == frame.size()) {
            frame.clear();
            pc::cable::appendData(frame, {reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()});
            frameSent = 0;
            // Counts the whole chunk when its frame is built, though part of it may still be
            // unsent. The final check therefore has to finish the frame first.
            sent += chunk.size();
        }
        const ssize_t n = ::send(a.dte.pollFd(), frame.data() + frameSent, frame.size() - frameSent,
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            frameSent += static_cast<size_t>(n);
        }
    };
    bool ctsDropped = false;
    // The limit of 64 MiB ends the test if CTS never drops.
    while (!ctsDropped && sent < (64u << 20)) {
        push();
        // A wait of 1 ms is enough to read a line change from the cable, and keeps the sending
        // going.
        ctsDropped = a.dte.waitForLines(Dce::Cts, 0, {}, 1);
    }
    ASSERT_TRUE(ctsDropped) << "sent " << sent;
    peer->reading = true;
    ASSERT_TRUE(pumpUntil({peer.get(), &a.dte}, [&] {
        // Finishes the frame in progress without starting another, which would raise the expected
        // total again.
        if (frameSent < frame.size()) {
            push();
        }
        return frameSent == frame.size() && peer->received.size() >= sent;
    }, 30000));
    EXPECT_EQ(peer->received.size(), sent);
    // Once the backlog has drained, the modem must allow sending again.
    EXPECT_TRUE(a.dte.waitForLines(Dce::Cts, Dce::Cts, {peer.get()}));
}

struct BadInput {
    const char* name;
    std::vector<uint8_t> bytes;  // raw cable bytes
};

// Wraps text as an ordinary data frame, for cases where the command is at fault and not the
// framing.
std::vector<uint8_t> dataFrame(const std::string& text) {
    std::vector<uint8_t> frame;
    pc::cable::appendData(frame, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    return frame;
}

// Takes the first part by value, so that it can be extended without changing the caller's copy.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, ModemStaysUpAndAnswers) {
    Attached a;
    a.dte.sendRaw(GetParam().bytes);
    // The leading CR ends whatever half line the input left, or aborts a dial it started, so that
    // the AT stands on a line of its own.
    a.dte.send("\rAT\r");
    EXPECT_TRUE(a.dte.waitForText("\r\nOK\r\n"));
    // Checked as well as the answer, so that a process which replies and then ends does not pass.
    EXPECT_TRUE(a.modem.process->running());
}

// The raw cases spell out a frame: a type byte, the length with its low byte first, then the
// content, so 0x7F, 3, 0 announces three bytes. The huge frame has the largest length that fits,
// FF FF for 65,535.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadInputTest,
    ::testing::Values(
        BadInput{"UnknownFrameType", {0x7F, 3, 0, 1, 2, 3}},
        BadInput{"LongLinesFrame", {0x02, 5, 0, 1, 2, 3, 4, 5}},
        BadInput{"EmptyLinesFrame", {0x02, 0, 0}},
        BadInput{"GarbageSettings", {0x03, 7, 0, 0, 0, 0, 0, 99, 99, 99}},
        BadInput{"EmptyDataFrame", {0x01, 0, 0}},
        BadInput{"OverLongCommandLine", dataFrame("AT" + std::string(10000, 'X') + "\r")},
        BadInput{"LongDialString", dataFrame("ATD" + std::string(5000, '9') + "\r")},
        BadInput{"EveryByteAsCommands", dataFrame(everyByte(8))},
        BadInput{"HalfCommands", dataFrame("ATS\rAT&\rATS=\rATS99?\rAT&D\r")},
        BadInput{"HugeDataFrame", concat({0x01, 0xFF, 0xFF}, std::vector<uint8_t>(65535, 'A'))}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemProcess, RandomCommandBytesNeverKillIt) {
    Attached a;
    // A fixed seed, so that a sequence that breaks the modem comes again on the next run.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, 9);
    const std::string alphabet = "ATatDHSOZEVQX&=?0123456789+\r\n ";
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int i = 0; i < 500; ++i) {
            // About eight bytes in ten come from the command alphabet, so that many real commands
            // form; the others can have any value.
            text.push_back(pick(random) < 8 ? alphabet[random() % alphabet.size()]
                                            : static_cast<char>(random()));
        }
        a.dte.send(text);
    }
    sleepMs(100);
    // Whatever state that left, a dial in progress is given up by the CR.
    a.dte.send("\r");
    // Keeps the CR apart from the commands below, so that it alone is used up in aborting the
    // dial.
    sleepMs(50);
    // ATH ends a call that may be up. ATZ then restores the settings, as the random text may have
    // chosen quiet or numeric results, and no OK would ever appear.
    a.dte.send("ATH\rATZ\r");
    a.dte.received.clear();
    a.dte.send("AT\r");
    EXPECT_TRUE(a.dte.waitForText("OK", {}, 8000));
    EXPECT_TRUE(a.modem.process->running());
}

TEST(ModemProcess, MalformedTelnetFromTheRemoteIsDropped) {
    Attached a;
    TcpListener server;
    a.dte.send(dialString(server.port()));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    TelnetPeer bbs(fd);
    ASSERT_TRUE(a.dte.waitForText("CONNECT", {&bbs}));
    a.dte.received.clear();
    // IAC SB with the terminal type option, 100,000 bytes of content, then IAC SE: well formed,
    // but far longer than any real terminal name.
    bbs.sendRaw("\xff\xfa\x18" + std::string(100000, 'j') + "\xff\xf0");  // endless subnegotiation
    bbs.sendRaw("\xff\x01");          // IAC with a byte that is no command
    bbs.sendRaw("\xff\xfb");          // WILL cut short
    // The option byte may come in a later read than its WILL, so the telnet state has to survive
    // between reads. The doubled 0FFh after "ok" stands for one data byte.
    bbs.sendRaw("\x01ok\xff\xff!");  // ... whose option eats the 01h
    EXPECT_TRUE(a.dte.waitForText("ok\xff!", {&bbs}));
    a.dte.send("still");
    EXPECT_TRUE(pumpUntil({&bbs, &a.dte}, [&] { return bbs.data.find("still") != std::string::npos; }));
}

TEST(ModemLifecycle, EndsWhenNothingIsAttachedAndNoCallIsUp) {
    ModemSetup modem("", 200);
    {
        CableClient dte(modem.socketPath);
        dte.send("AT\r");
        ASSERT_TRUE(dte.waitForText("OK"));
        // Twice the linger time of 200 ms, so a modem that ignored the attached program would have
        // ended by now.
        sleepMs(400);
        EXPECT_TRUE(modem.process->running());  // a program is attached
    }
    // The client is gone after the block, so the linger time runs and the modem leaves with status
    // 0.
    EXPECT_EQ(modem.process->waitExit(5000), std::optional<int>(0));
    struct stat info {};
    EXPECT_NE(stat(modem.socketPath.c_str(), &info), 0);  // socket removed
}

TEST(ModemLifecycle, StaysWhileACallIsUp) {
    ModemSetup modem("", 200);
    TcpListener server;
    std::unique_ptr<RawPeer> peer;
    {
        CableClient dte(modem.socketPath);
        peer = dialRaw(dte, server, "CONNECT");
        ASSERT_TRUE(peer);
    }
    // Three times the linger time with no program attached: only the call can be keeping the modem
    // alive.
    sleepMs(600);
    EXPECT_TRUE(modem.process->running());
    // Ends the call, the last reason to stay, and the modem must then finish by itself.
    peer->close();
    EXPECT_EQ(modem.process->waitExit(5000), std::optional<int>(0));
}

TEST(ModemLifecycle, SecondModemOnTheSameSocketLeavesTheFirst) {
    ModemSetup modem;
    ModemProcess second({"--socket", modem.socketPath});
    // Finding a modem already there counts as success, so the second one ends with 0.
    EXPECT_EQ(second.waitExit(5000), std::optional<int>(0));
    CableClient dte(modem.socketPath);
    // Shows that the socket still leads to the first modem and was not replaced or removed.
    dte.send("AT\r");
    EXPECT_TRUE(dte.waitForText("OK"));
}

TEST(ModemLifecycle, DetachReturnsOnceTheSocketIsReady) {
    TempDir dir;
    const std::string socket = dir.file("modem.sock");
    ModemProcess starter({"--detach", "--socket", socket, "--linger-ms", "200"});
    // This is the exit of the starting process only. The modem goes on in the background, where
    // waitExit() cannot see it.
    ASSERT_EQ(starter.waitExit(5000), std::optional<int>(0));
    CableClient dte(socket);  // no waiting needed
    ASSERT_TRUE(dte.connected());
    dte.send("AT\r");
    EXPECT_TRUE(dte.waitForText("OK"));
    dte.close();
    // The detached modem ends by itself and takes its socket along.
    struct stat info {};
    // The detached modem is not this object's process, so its end is recognised by the missing
    // socket file, polled for about three seconds.
    for (int i = 0; i < 300 && stat(socket.c_str(), &info) == 0; ++i) {
        sleepMs(10);
    }
    EXPECT_NE(stat(socket.c_str(), &info), 0);
}

TEST(ModemLifecycle, RefusesSocketDirectoryOfAnotherUser) {
    TempDir dir;
    std::string directory = dir.file("other");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // Only root can give a directory to another user. Any other user takes one that already
    // belongs to someone else.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(directory.c_str(), 65534, 65534), 0);
    } else {
        directory = "/";  // owned by root
    }
    ModemProcess modem({"--socket", directory + "/modem.sock"});
    // Status 3 reports an unacceptable socket directory, distinct from the 1 given for a bad
    // configuration.
    EXPECT_EQ(modem.waitExit(5000), std::optional<int>(3));
}

TEST(ModemLifecycle, RefusesSocketDirectoryOpenToOthers) {
    TempDir dir;
    const std::string directory = dir.file("open");
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    // Set with chmod because the mode passed to mkdir is reduced by the umask, while this gives
    // exactly 0755.
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
    ModemProcess modem({"--socket", directory + "/modem.sock"});
    EXPECT_EQ(modem.waitExit(5000), std::optional<int>(3));
}

TEST(ModemLifecycle, MakesAMissingSocketDirectoryPrivate) {
    TempDir dir;
    const std::string directory = dir.file("new");
    ModemProcess modem({"--socket", directory + "/modem.sock", "--linger-ms", "100"});
    // Once the socket accepts a connection, the directory must already exist in its final form.
    ASSERT_TRUE(waitForSocket(directory + "/modem.sock"));
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    // The mask removes the file type bits, leaving the permissions: full access for the owner and
    // none for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ModemLifecycle, BadConfigurationStopsWithFileAndLine) {
    TempDir dir;
    // The value names no port, so the modem cannot listen as told; it must stop with status 1 and
    // not run without the setting.
    dir.write("kavro.cfg", "[modem]\nlisten = nowhere\n");
    ModemProcess modem({"--socket", dir.file("m.sock"), "--config", dir.file("kavro.cfg")});
    EXPECT_EQ(modem.waitExit(5000), std::optional<int>(1));
}

}  // namespace
}  // namespace modem_test
