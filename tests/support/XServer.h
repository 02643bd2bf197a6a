#pragma once
// A private Xvfb (1280 x 1024, 24 bits, no TCP) for the window tests.
//
// An X server resets itself whenever its last client goes. A test that asks
// the server something (xdotool looking for the window) before the program
// has connected leaves it without clients for a moment, and a program that
// connects during the reset finds no server: so it runs with -noreset. It is
// ended with SIGTERM, so it removes its lock and socket.

#include <memory>
#include <string>

#include "tests/support/ProgramRun.h"

namespace kavro::test {

class XServer {
public:
    // Null with a reason when no server came up.
    static std::unique_ptr<XServer> start(std::string& error);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return m_display; }
    // What the server wrote on its standard error so far.
    std::string log() const { return m_server->err(); }

private:
    XServer() = default;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_display;
};

}  // namespace kavro::test
