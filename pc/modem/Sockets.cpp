/*
 * Opens the modem's listening sockets, TCP for callers and Unix for cable clients, and accepts
 * connections on them. Failures come back as text in the result rather than as exceptions.
 * Listeners and accepted connections are non-blocking and close on exec, as a single poll loop
 * needs. The Unix side also checks the directory that holds the socket, works out its default
 * path, and tells a socket still being served from one left behind.
 */
#include "pc/modem/Sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/Ascii.h"

namespace pc::modem {

namespace {

constexpr int ListenBacklog = 8;

}  // namespace

// Takes numeric IPv4 or IPv6 addresses only, so no name lookup can block here. Both views share
// one zeroed storage, and the first that parses sets the family and length used below.
SocketResult listenTcp(const std::string& address, uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return {Fd{}, "not a numeric address: " + address};
    }
    Fd fd(socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        return {Fd{}, std::string("socket: ") + std::strerror(errno)};
    }
    const int on = 1;
    // Lets the port be bound again while connections from an earlier listener are still in
    // TIME_WAIT.
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(fd.get(), ListenBacklog) != 0) {
        return {Fd{}, "listen on " + address + ":" + std::to_string(port) + ": " +
                          std::strerror(errno)};
    }
    return {std::move(fd), {}};
}

Fd acceptConnection(int listenFd) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
    // are given again.
    Fd fd(accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.valid()) {
        const int on = 1;
        // Single typed characters go out at once instead of waiting to be joined with later ones.
        setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

std::string checkSocketDirectory(const std::string& directory) {
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in place of the directory is turned down
    // below as not a directory.
    if (lstat(directory.c_str(), &info) != 0) {
        // Only a missing directory is created, and only its last component. The second lstat fills
        // info again, so a new directory goes through the same checks as an old one.
        if (errno != ENOENT || mkdir(directory.c_str(), 0700) != 0 ||
            lstat(directory.c_str(), &info) != 0) {
            return directory + ": " + std::strerror(errno);
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        return directory + ": not a directory";
    }
    if (info.st_uid != geteuid()) {
        return directory + ": belongs to another user";
    }
    // Others could have put a socket of their own there already.
    if ((info.st_mode & 0077) != 0) {
        return directory + ": open to other users (must be mode 0700)";
    }
    return {};
}

UnixListenResult listenUnix(const std::string& path) {
    UnixListenResult result;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to the array size is already
    // too long.
    if (path.size() >= sizeof address.sun_path) {
        result.error = path + ": path too long for a socket";
        return result;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    // The first pass may find a stale socket file and remove it; the second binds in its place. If
    // the file is still there after that, the loop ends with the error below.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!fd.valid()) {
            result.error = std::string("socket: ") + std::strerror(errno);
            return result;
        }
        if (bind(fd.get(), raw, sizeof address) == 0) {
            if (listen(fd.get(), ListenBacklog) != 0) {
                result.error = path + ": " + std::strerror(errno);
                return result;
            }
            result.fd = std::move(fd);
            return result;
        }
        if (errno != EADDRINUSE) {
            result.error = path + ": " + std::strerror(errno);
            return result;
        }
        struct stat info {};
        // Keeps an ordinary file at this path from being deleted by the unlink below.
        if (lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
            result.error = path + ": exists and is not a socket";
            return result;
        }
        Fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // A successful connect shows that a process is still listening. That is reported through
        // alreadyServed with no error text, so the caller can tell it from a failure.
        if (probe.valid() && connect(probe.get(), raw, sizeof address) == 0) {
            result.alreadyServed = true;
            return result;
        }
        unlink(path.c_str());  // left behind by a modem that has ended
    }
    result.error = path + ": cannot be bound";
    return result;
}

std::string defaultSocketPath(const std::string& comPort) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string directory;
    // A relative or unset runtime directory is ignored. The fallback under /tmp carries the user
    // id, so that each user gets a separate directory.
    if (runtime != nullptr && runtime[0] == '/') {
        directory = std::string(runtime) + "/kavroterm";
    } else {
        directory = "/tmp/kavroterm-" + std::to_string(geteuid());
    }
    // Lower case makes COM1 and com1 lead to the same socket, modem-com1.sock.
    return directory + "/modem-" + asciiLower(comPort) + ".sock";
}

}  // namespace pc::modem
