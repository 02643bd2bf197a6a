#pragma once
// Finding and starting the modem emulator for a COM port.
//
// Each port's modem listens on its own socket in a directory private to the
// user: $XDG_RUNTIME_DIR/kavroterm/modem-comN.sock, or
// /tmp/kavroterm-<uid>/modem-comN.sock without XDG_RUNTIME_DIR (the same
// scheme kavro-modem uses by default). When nothing answers there, the
// program starts kavro-modem from its own directory; the modem then lives on
// by itself, holding any call, until no program is attached and no call is up.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pc/serial/CableLine.h"

namespace pc::serial {

[[nodiscard]] std::filesystem::path modemSocketDirectory();
[[nodiscard]] std::filesystem::path modemSocketPath(int comNumber);

// Empty when the directory is usable for our sockets: a real directory (not
// a symbolic link), owned by this user, closed to everyone else. A missing
// directory is fine (the modem creates it).
[[nodiscard]] std::string checkPrivateDirectory(const std::filesystem::path& directory);

struct ModemLaunch {
    int comNumber = 1;
    std::filesystem::path socket;  // empty: modemSocketPath(comNumber)
    std::filesystem::path configFile;  // passed to the modem when set
    std::vector<std::filesystem::path> programDirectories;  // where to look for kavro-modem
};

// Connects to the port's modem, starting it first when it is not running.
[[nodiscard]] std::unique_ptr<CableLine> connectModem(const ModemLaunch& launch, std::string& error);

// The directory of the running executable.
[[nodiscard]] std::filesystem::path executableDirectory();

inline constexpr const char* ModemProgramName = "kavro-modem";

}  // namespace pc::serial
