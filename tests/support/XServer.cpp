/*
 * Launches Xvfb as a child process, learns through a pipe which display it took, and owns it until
 * the destructor asks it to end.
 */
#include "tests/support/XServer.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace kavro::test {

using namespace std::chrono_literals;

std::unique_ptr<XServer> XServer::start(std::string& error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = "pipe";
        return nullptr;
    }
    std::unique_ptr<XServer> server(new XServer);
    RunOptions options;
    // -displayfd: the server picks a free display and writes its number
    // there once it accepts clients.
    options.arguments = {"-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0",
                         "1280x1024x24", "-nolisten", "tcp"};
    server->m_server = ChildProcess::start("Xvfb", options, {fds[1]});
    ::close(fds[1]);
    std::string number;
    char c = 0;
    // The write end is closed on this side first, so a server that dies without reporting gives
    // end of file here; with it open the read would wait forever. No digits then means failure.
    while (server->m_server && ::read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        error = server->m_server ? server->m_server->err() : "Xvfb could not be started";
        return nullptr;
    }
    server->m_display = ":" + number;
    return server;
}

XServer::~XServer() {
    if (m_server) {
        m_server->signal(SIGTERM);
        (void)m_server->waitFor(10s);
    }
}

}  // namespace kavro::test
