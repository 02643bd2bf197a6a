// The real kavro-modem against remotes that try to exhaust it: one that
// floods negotiations and never reads, one that switches compression on
// unasked, one that hangs up while its data waits for an absent terminal.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <zlib.h>

#include <string>

#include "ModemCalls.h"
#include "ModemHarness.h"

namespace modem_test {
namespace {

namespace Dce = pc::cable::DceLine;

// Growth of the modem's resident memory that no bounded queue explains.
constexpr long MemoryJumpKb = 8 * 1024;

// Sends copies of chunk until cap bytes went or the socket takes nothing
// for a second (the other side has stopped reading); the bytes sent.
size_t floodUntilHeld(int fd, const std::string& chunk, size_t cap) {
    size_t sent = 0;
    size_t offset = 0;
    while (sent < cap) {
        pollfd writable{fd, POLLOUT, 0};
        if (poll(&writable, 1, 1000) != 1) {
            break;
        }
        const ssize_t n =
            ::send(fd, chunk.data() + offset, chunk.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            continue;
        }
        sent += static_cast<size_t>(n);
        offset = (offset + static_cast<size_t>(n)) % chunk.size();
    }
    return sent;
}

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++found;
    }
    return found;
}

TEST(HostileRemote, RefusalsForARemoteThatNeverReadsStayBounded) {
    Attached a;
    TcpListener server;
    a.dte.send(dialString(server.port()));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    RawPeer remote(fd);
    remote.reading = false;
    ASSERT_TRUE(a.dte.waitForText("CONNECT"));
    const long before = residentKb(a.modem.process->pid());
    ASSERT_GT(before, 0);

    // IAC DO 99, each refused with IAC WONT 99, which the remote never takes.
    constexpr uint8_t Do = 253;
    constexpr uint8_t Wont = 252;
    std::string doUnknown;
    for (int i = 0; i < 20000; ++i) {
        doUnknown += iac(Do, 99);
    }
    const size_t sent = floodUntilHeld(remote.fd(), doUnknown, size_t{64} << 20);
    EXPECT_LT(sent, size_t{64} << 20) << "the modem never stopped reading";
    const long after = residentKb(a.modem.process->pid());
    EXPECT_LT(after - before, MemoryJumpKb) << "from " << before << " KB to " << after << " KB";

    // Held, not lost: once the remote reads, every request gets its refusal.
    remote.reading = true;
    const size_t requests = sent / 3;
    const std::string wont = iac(Wont, 99);
    EXPECT_TRUE(pumpUntil(
        {&remote, &a.dte}, [&] { return remote.received.size() >= requests * 3; }, 30000));
    EXPECT_EQ(count(remote.received, wont), requests);
    EXPECT_TRUE(a.modem.process->running());
}

std::string deflated(const std::string& plain) {
    uLongf size = compressBound(plain.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(plain.data()), plain.size());
    packed.resize(size);
    return packed;
}

TEST(HostileRemote, CompressionStartedByTheRemoteLeavesTheStreamPlain) {
    Attached a;
    TcpListener server;
    a.dte.send(dialString(server.port()));
    const int fd = server.accept();
    ASSERT_GE(fd, 0);
    TelnetPeer bbs(fd);
    ASSERT_TRUE(a.dte.waitForText("CONNECT", {&bbs}));
    // The modem's own offers have been answered: BINARY both ways.
    ASSERT_TRUE(pumpUntil({&bbs, &a.dte}, [&] { return bbs.wire.size() >= 12; }));
    a.dte.received.clear();
    const long before = residentKb(a.modem.process->pid());

    const std::string startCompression = "\xff\xfa\x56\xff\xf0";  // IAC SB COMPRESS2 IAC SE
    const std::string bomb = deflated(std::string(size_t{64} << 20, '\0'));
    bbs.sendRaw(startCompression);
    bbs.send("plain text\r\n");
    bbs.sendRaw(startCompression);
    bbs.send(bomb);
    bbs.send("after");
    const std::string expected = "plain text\r\n" + bomb + "after";
    ASSERT_TRUE(pumpUntil({&bbs, &a.dte}, [&] { return a.dte.received.size() >= expected.size(); }))
        << "received " << a.dte.received.size() << " of " << expected.size() << " bytes";
    EXPECT_TRUE(a.dte.received == expected);
    const long after = residentKb(a.modem.process->pid());
    EXPECT_LT(after - before, MemoryJumpKb) << "from " << before << " KB to " << after << " KB";
}

TEST(HostileRemote, HangUpIsNoticedWhileItsDataWaitsForAnAbsentTerminal) {
    ModemSetup modem("", 60000);
    TcpListener server;
    std::unique_ptr<RawPeer> remote;
    {
        CableClient dte(modem.socketPath);
        remote = dialRaw(dte, server, "CONNECT");
        ASSERT_TRUE(remote);
    }  // the program leaves with DTR up: the call is kept
    const std::string data(100 * 1024, 'd');
    ASSERT_TRUE(remote->sendAll(data, {}, 5000));
    ASSERT_EQ(shutdown(remote->fd(), SHUT_WR), 0);
    // The modem hangs up in turn: the remote sees its end of the stream.
    EXPECT_TRUE(pumpUntil(
        {remote.get()}, [&] { return remote->closedByPeer; }, 5000))
        << "the modem stayed online after the remote closed";

    // The next program gets what the remote sent, then NO CARRIER.
    CableClient next(modem.socketPath);
    EXPECT_TRUE(next.waitForText("NO CARRIER"));
    EXPECT_EQ(next.received, data + "\r\nNO CARRIER\r\n");
    EXPECT_TRUE(next.waitForLines(Dce::Dcd, 0));
}

}  // namespace
}  // namespace modem_test
