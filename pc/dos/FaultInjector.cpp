/*
 * Keeps a list of planned failures and answers, for each call on a path, which errno value it
 * should fail with. add appends a fault and take uses up its counts, first those let through and
 * then those that fail, until the fault is removed. Both normalize the path first, so different
 * spellings of one path meet.
 */
#include "pc/dos/FaultInjector.h"

#include <algorithm>
#include <cerrno>

namespace pc::dos {

namespace {

int hostErrorOf(InjectedFault fault) {
    switch (fault) {
        case InjectedFault::ReadOnlyFileSystem:
            return EROFS;
        case InjectedFault::NotReady:
            return ENOMEDIUM;
        case InjectedFault::IoError:
            return EIO;
        case InjectedFault::DeviceFailure:
            return ENXIO;
        case InjectedFault::DiskFull:
            return ENOSPC;
    }
    return EIO;
}

// True when path is base or lies below it.
bool covers(const std::filesystem::path& base, const std::filesystem::path& path) {
    // Compares whole components, so "/a/b" covers "/a/b/c" but not "/a/bc".
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (b->empty()) {
            continue;
        }
        if (p == path.end() || *b != *p) {
            return false;
        }
    }
    return true;
}

}  // namespace

void FaultInjector::add(const std::filesystem::path& path, InjectedFault fault, int times,
                        int after) {
    const std::filesystem::path normal = path.lexically_normal();
    if (times <= 0) {
        std::erase_if(m_faults, [&](const Fault& f) { return f.path == normal; });
        return;
    }
    m_faults.push_back(Fault{normal, fault, times, after});
}

int FaultInjector::take(const std::filesystem::path& path, Direction direction) {
    if (m_faults.empty()) {
        return 0;
    }
    const std::filesystem::path normal = path.lexically_normal();
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        const bool writesOnly =
            it->fault == InjectedFault::ReadOnlyFileSystem || it->fault == InjectedFault::DiskFull;
        const bool applies =
            covers(it->path, normal) && (!writesOnly || direction == Direction::Write);
        if (!applies) {
            continue;
        }
        // With after = 1 and times = 2, the first covered call passes, the next two fail and the
        // fault is gone. A call let through here ends the search, so later faults in the list
        // neither fire nor count down.
        if (it->passing > 0) {
            --it->passing;
            return 0;
        }
        // Read before the erase below, which invalidates the iterator.
        const int hostError = hostErrorOf(it->fault);
        if (--it->remaining == 0) {
            m_faults.erase(it);
        }
        return hostError;
    }
    return 0;
}

}  // namespace pc::dos
