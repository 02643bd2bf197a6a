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
    // times calls fail; times <= 0 removes the faults set on this path.
    void add(const std::filesystem::path& path, InjectedFault fault, int times);

    // The host error for this call (consuming one use), or 0 for none. A
    // read-only file system and a full disk only fail calls that write.
    int take(const std::filesystem::path& path, Direction direction);

private:
    struct Fault {
        std::filesystem::path path;
        InjectedFault fault;
        int remaining;
    };
    std::vector<Fault> m_faults;
};

}  // namespace pc::dos
