#pragma once
// Host processes for DOS function 4Bh: a pseudo-terminal for console
// children, the spawn itself (posix_spawn: no fork of the whole program),
// and the child's end as a DOS return code.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pc/Dos.h"

namespace pc::exec {

// An owned descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    [[nodiscard]] int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The controlling side of a pseudo-terminal sized 80 x 25, non-blocking,
// and the path of its terminal side.
struct Pty {
    Fd master;
    std::string terminalPath;
};
std::optional<Pty> openPty();

struct SpawnRequest {
    std::vector<std::string> argv;         // argv[0] is the program's host path
    std::vector<std::string> environment;  // "NAME=value"
    std::filesystem::path directory;
    // Descriptors of the parent that become the child's 0, 1 and 2; with
    // terminalPath set, the child opens that terminal instead, as its
    // controlling terminal, for all three.
    int input = -1, output = -1, error = -1;
    std::string terminalPath;
    // A descriptor of the parent the child also gets, as descriptor 3
    // (the channel of a child of the virtual PC); -1 for none.
    int channel = -1;
};

struct Spawned {
    pid_t pid = -1;
    DosError error = DosError::None;  // why it could not start
};

// The child runs in a session of its own, with the default signal handling
// and no other descriptors of the parent (but the channel).
Spawned spawnProcess(const SpawnRequest& request);

// The DOS error for a failed start (function 4Bh): 2 for a missing file,
// 3 for a missing directory, 5 for a file that may not be run, 11 for one
// that is no program.
DosError dosErrorForSpawn(int hostError);

// The return code of function 4Dh for a wait status: AL the exit code,
// AH 0 for a normal end, 1 for a child ended by a signal (AL the signal).
uint16_t returnCodeFor(int waitStatus);

// The host environment with these variables set (or replaced).
std::vector<std::string> hostEnvironmentWith(const std::vector<std::string>& overrides);

}  // namespace pc::exec
