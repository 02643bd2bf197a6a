#pragma once
// Listening sockets: TCP for answering callers, Unix stream for the cable
// clients, and the checks that keep the cable socket private to its user.

#include <cstdint>
#include <string>

#include "pc/modem/Fd.h"

namespace pc::modem {

struct SocketResult {
    Fd fd;
    std::string error;  // set when fd is not valid
};

// A non-blocking TCP listener on a numeric address.
[[nodiscard]] SocketResult listenTcp(const std::string& address, uint16_t port);
// The next pending connection, non-blocking; invalid when none is waiting.
[[nodiscard]] Fd acceptConnection(int listenFd);

// The cable socket directory: created with mode 0700 when missing; refused
// when it is not a directory, is a symbolic link, belongs to another user,
// or is open to other users.
[[nodiscard]] std::string checkSocketDirectory(const std::string& directory);

// Binds path for cable clients. A socket file left by a modem that is gone
// is replaced; one that answers means a modem is already there, reported by
// alreadyServed.
struct UnixListenResult {
    Fd fd;
    bool alreadyServed = false;
    std::string error;
};
[[nodiscard]] UnixListenResult listenUnix(const std::string& path);

// The default socket path for a port: $XDG_RUNTIME_DIR/kavroterm/modem-com1.sock,
// or /tmp/kavroterm-<uid>/modem-com1.sock without XDG_RUNTIME_DIR.
[[nodiscard]] std::string defaultSocketPath(const std::string& comPort);

}  // namespace pc::modem
