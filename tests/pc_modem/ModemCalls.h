#pragma once
// Calls set up the same way by many modem process tests: a DTE attached with
// echo off, a raw call dialled and taken.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ModemHarness.h"

namespace modem_test {

// A modem and a DTE attached to it with echo off and a short guard time.
struct Attached {
    explicit Attached(const std::string& config = "", int lingerMs = 3000)
        : modem(config, lingerMs), dte(modem.socketPath) {
        dte.send("ATE0S12=5\r");  // guard time 100 ms
        EXPECT_TRUE(dte.waitForText("OK"));
        dte.received.clear();
    }
    ModemSetup modem;
    CableClient dte;
};

// Dials the raw listener from dte and accepts the call; null when no call
// arrives or the result is not the given CONNECT line.
inline std::unique_ptr<RawPeer> dialRaw(CableClient& dte, TcpListener& server,
                                        const std::string& connect) {
    dte.send(dialString(server.port(), "raw:"));
    const int fd = server.accept();
    EXPECT_GE(fd, 0) << "no call arrived";
    if (fd < 0) {
        return nullptr;
    }
    auto peer = std::make_unique<RawPeer>(fd);
    const bool connected = dte.waitForText(connect, {peer.get()});
    EXPECT_TRUE(connected) << "no " << connect;
    return connected ? std::move(peer) : nullptr;
}

// The same from an attached terminal, which then sees the carrier.
inline std::unique_ptr<RawPeer> connectRaw(Attached& a, TcpListener& server) {
    auto peer = dialRaw(a.dte, server, "CONNECT 2400");
    if (!peer) {
        return nullptr;
    }
    EXPECT_TRUE(a.dte.waitForLines(pc::cable::DceLine::Dcd, pc::cable::DceLine::Dcd, {peer.get()}));
    a.dte.received.clear();
    return peer;
}

}  // namespace modem_test
