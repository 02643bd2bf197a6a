#pragma once
// Host failures a test makes happen: the next calls on a path (or on
// anything below a directory) fail with the host error the fault stands for,
// before the real call is made, so nothing on disk changes.

#include <filesystem>
#include <vector>

#include "pc/Dos.h"
#include "pc/dos/HostErrors.h"

namespace pc::dos {

class FaultInjector {
public:
    // times calls fail after `after` calls the fault covers went through
    // (a create that works, then a write that meets the full disk); times
    // <= 0 removes the faults set on this path.
    void add(const std::filesystem::path& path, InjectedFault fault, int times, int after = 0);

    // The host error for this call (consuming one use), or 0 for none. A
    // read-only file system and a full disk only fail calls that write.
    int take(const std::filesystem::path& path, Direction direction);

private:
    struct Fault {
        std::filesystem::path path;
        InjectedFault fault;
        int remaining;
        int passing;
    };
    std::vector<Fault> m_faults;
};

}  // namespace pc::dos
