/*
 * Decides what follows a failed host call. onFailure either translates the errno value or has
 * askHandler raise the critical error interrupt, and the run loop in the header acts on the
 * outcome. driveReady loops by itself, since a missing root directory is found by a query and not
 * by a failed call.
 */
#include "pc/dos/HostCalls.h"

#include <sys/stat.h>

#include "pc/Cpu.h"
#include "pc/dos/HostDirectory.h"

namespace pc::dos {

namespace {

constexpr uint8_t CriticalErrorVector = 0x24;

// INT 24h AH on entry: bit 7 clear (disk error), bit 0 write, bits 1-2 the
// disk area (3 = data), and which answers the handler may give.
constexpr uint8_t AhWrite = 0x01;
constexpr uint8_t AhDataArea = 0x06;
constexpr uint8_t AhFailAllowed = 0x08;
constexpr uint8_t AhRetryAllowed = 0x10;

}  // namespace

bool inWriteProtectedFolder(const std::filesystem::path& path) {
    struct stat folder {};
    // The parent is tested so that the check also works for a file still to be created. If stat
    // fails, the host call itself gets to report the error.
    if (::stat(path.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        return false;
    }
    return (folder.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

HostCalls::Outcome HostCalls::onFailure(int hostError, const HostTarget& target) {
    const std::optional<CriticalCode> code = criticalCodeFor(hostError, target.direction);
    if (!code) {
        return {false, extendedErrorFor(hostError, target.whenMissing)};
    }
    if (askHandler(*code, target) == CriticalAnswer::Retry) {
        return {true, DosError::None};
    }
    return {false, DosError::FailOnInt24};
}

DosError HostCalls::driveReady(const std::filesystem::path& root, char drive, Direction direction) {
    const HostTarget target{root, drive, direction};
    // There is no retry limit: the loop ends when the directory appears or the handler answers
    // anything but Retry.
    while (entryKind(root) != EntryKind::Directory) {
        if (askHandler(CriticalCode::NotReady, target) != CriticalAnswer::Retry) {
            return DosError::FailOnInt24;
        }
    }
    return DosError::None;
}

CriticalAnswer HostCalls::askHandler(CriticalCode code, const HostTarget& target) {
    Registers regs;
    uint8_t ah = AhDataArea | AhFailAllowed | AhRetryAllowed;
    if (target.direction == Direction::Write) {
        ah |= AhWrite;
    }
    regs.setAh(ah);
    // Drives count from A = 0, so C is passed as 2.
    regs.setAl(static_cast<uint8_t>(target.drive - 'A'));
    regs.di = static_cast<uint16_t>(code);
    if (!m_cpu.softwareInterrupt(CriticalErrorVector, regs)) {
        return CriticalAnswer::Fail;
    }
    return regs.al() == static_cast<uint8_t>(CriticalAnswer::Retry) ? CriticalAnswer::Retry
                                                                    : CriticalAnswer::Fail;
}

}  // namespace pc::dos
