// kavro-modem: the Hayes modem emulator for one COM port, serving the cable
// protocol on a Unix socket.
//
//   kavro-modem [--port COM1] [--socket PATH] [--config FILE]
//               [--linger-ms N] [--detach]
//
// Exit status 0 means the socket is (or already was) ready for a cable
// client; with --detach the modem then goes on in the background.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/Ascii.h"
#include "pc/modem/ModemConfig.h"
#include "pc/modem/ModemServer.h"
#include "pc/modem/Sockets.h"

namespace {

// Set by onSignal and passed to ModemServer::run; volatile sig_atomic_t is the type a signal
// handler may write portably.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

constexpr int ExitConfig = 1;
constexpr int ExitUsage = 2;
constexpr int ExitSocket = 3;

struct Arguments {
    std::string port = "COM1";
    std::string socketPath;
    std::string configPath;
    int64_t lingerMs = 5000;
    bool detach = false;
};

int usage(const char* message) {
    std::fprintf(stderr,
                 "kavro-modem: %s\n"
                 "usage: kavro-modem [--port COM1..COM4] [--socket PATH] [--config FILE]"
                 " [--linger-ms N] [--detach]\n",
                 message);
    return ExitUsage;
}

// Accepts COM or com but no mixed case such as Com1. main upper-cases the name afterwards, so com2
// and COM2 look up the same configuration and default socket path.
bool validPort(const std::string& port) {
    return port.size() == 4 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0) &&
           port[3] >= '1' && port[3] <= '4';
}

// Gives /run/a for /run/a/m.sock, / for /m.sock, and . for a bare m.sock, which is relative to the
// working directory.
std::string directoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The parent exits with 0 as soon as the child exists, which tells the launcher that the socket is
// ready, so call this only once listening has succeeded. It must also come before the server is
// built, since fork copies only the calling thread.
void detachFromTerminal() {
    if (fork() > 0) {
        _exit(0);
    }
    // A new session has no controlling terminal, so closing the launching terminal does not hang
    // up the modem.
    setsid();
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option given last without its value matches no branch below and is reported as an
        // unexpected argument.
        const bool hasValue = i + 1 < argc;
        if (arg == "--detach") {
            args.detach = true;
        } else if (arg == "--port" && hasValue) {
            args.port = argv[++i];
        } else if (arg == "--socket" && hasValue) {
            args.socketPath = argv[++i];
        } else if (arg == "--config" && hasValue) {
            args.configPath = argv[++i];
        } else if (arg == "--linger-ms" && hasValue) {
            const std::string_view value = argv[++i];
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), args.lingerMs);
            // from_chars stops at the first character that is not part of the number, so 500ms
            // parses as 500 with end at the m and is refused here. Empty and overflowing values
            // set error.
            if (error != std::errc{} || end != value.data() + value.size() || args.lingerMs < 0) {
                return usage("--linger-ms needs a number of milliseconds");
            }
        } else {
            return usage(("unexpected argument " + std::string(arg)).c_str());
        }
    }
    if (!validPort(args.port)) {
        return usage("--port must be COM1..COM4");
    }
    args.port = pc::asciiUpper(args.port);

    pc::modem::ServerOptions options;
    options.lingerMs = args.lingerMs;
    if (!args.configPath.empty()) {
        auto loaded = pc::modem::loadModemConfig(args.configPath, args.port);
        if (!loaded.config) {
            std::fprintf(stderr, "kavro-modem: %s\n", loaded.error.c_str());
            return ExitConfig;
        }
        options.config = std::move(*loaded.config);
    }

    if (args.socketPath.empty()) {
        args.socketPath = pc::modem::defaultSocketPath(args.port);
    }
    // Set before the directory and socket are created, so neither is ever open to other users, not
    // even briefly.
    umask(0077);
    const std::string directoryError = pc::modem::checkSocketDirectory(directoryOf(args.socketPath));
    if (!directoryError.empty()) {
        std::fprintf(stderr, "kavro-modem: socket directory %s\n", directoryError.c_str());
        return ExitSocket;
    }
    auto listening = pc::modem::listenUnix(args.socketPath);
    if (listening.alreadyServed) {
        // Success, because a client can already connect. Returning here also leaves the other
        // modem's socket file alone.
        return 0;
    }
    if (!listening.fd.valid()) {
        std::fprintf(stderr, "kavro-modem: %s\n", listening.error.c_str());
        return ExitSocket;
    }
    // Device and inode identify the file bound here; the check at exit compares them, since the
    // path may by then name another modem's socket.
    struct stat bound {};
    stat(args.socketPath.c_str(), &bound);

    // A write to a client that has gone then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    if (args.detach) {
        detachFromTerminal();
    }
    {
        pc::modem::ModemServer server(std::move(options), std::move(listening.fd));
        server.run(g_stop);
    }
    // Remove the socket only if it is still the one this modem bound.
    struct stat now {};
    if (stat(args.socketPath.c_str(), &now) == 0 && now.st_ino == bound.st_ino &&
        now.st_dev == bound.st_dev) {
        unlink(args.socketPath.c_str());
    }
    return 0;
}
