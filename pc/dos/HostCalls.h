#pragma once
// Host calls with DOS critical-error handling. A call that fails with what a
// DOS disk driver would have raised as a critical error goes to the
// program's INT 24h handler, as DOS does: answer 1 (retry) repeats the host
// call, answer 3 (fail) ends it with extended error 83. Without a handler the
// call fails with 83 at once. Ignore (0) is not offered and counts as fail;
// abort (2) counts as fail too, because the platform never ends a program
// from inside one of its DOS calls.

#include <cerrno>
#include <filesystem>

#include "pc/Dos.h"
#include "pc/dos/FaultInjector.h"
#include "pc/dos/HostErrors.h"

namespace pc::dos {

struct HostTarget {
    const std::filesystem::path& path;  // what the call works on
    char drive;                         // reported to INT 24h in AL
    Direction direction;
    DosError whenMissing = DosError::FileNotFound;
    // A write to a full disk ends early without an error, as on DOS; the
    // call keeps count of what it wrote.
    bool shortOnFullDisk = false;
};

// A folder that grants no one write permission is a write-protected disk:
// writes below it fail as on a read-only file system, for the superuser too,
// and go to INT 24h, where Retry succeeds once the folder is writable.
[[nodiscard]] bool inWriteProtectedFolder(const std::filesystem::path& path);
inline constexpr int WriteProtectedError = EROFS;

class HostCalls {
public:
    explicit HostCalls(Cpu& cpu) : m_cpu(cpu) {}

    FaultInjector& faults() { return m_faults; }

    // Runs call (which returns 0 or a host errno) until it succeeds or fails
    // for good. Returns the DOS error, None on success.
    template <typename Call>
    DosError run(const HostTarget& target, Call&& call) {
        for (;;) {
            int hostError = m_faults.take(target.path, target.direction);
            if (hostError == 0 && target.direction == Direction::Write &&
                inWriteProtectedFolder(target.path)) {
                hostError = WriteProtectedError;
            }
            if (hostError == 0) {
                hostError = call();
            }
            if (hostError == 0 || (target.shortOnFullDisk && isDiskFull(hostError))) {
                return DosError::None;
            }
            const Outcome outcome = onFailure(hostError, target);
            if (!outcome.retry) {
                return outcome.error;
            }
        }
    }

    // A drive whose host directory is missing (an unmounted medium) is not
    // ready: INT 24h is asked until the directory is back or it fails.
    DosError driveReady(const std::filesystem::path& root, char drive, Direction direction);

private:
    struct Outcome {
        bool retry;
        DosError error;
    };
    Outcome onFailure(int hostError, const HostTarget& target);
    CriticalAnswer askHandler(CriticalCode code, const HostTarget& target);

    Cpu& m_cpu;
    FaultInjector m_faults;
};

}  // namespace pc::dos
