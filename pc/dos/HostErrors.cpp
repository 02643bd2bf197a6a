/*
 * Sorts errno values into critical and ordinary failures. HostCalls asks criticalCodeFor first and
 * turns to extendedErrorFor only when that gives nullopt. The order matters: a critical value such
 * as EROFS has no case in extendedErrorFor and would come out as AccessDenied. isDiskFull is
 * consulted before both, but only for targets that accept a short write.
 */
#include "pc/dos/HostErrors.h"

#include <cerrno>

namespace pc::dos {

std::optional<CriticalCode> criticalCodeFor(int hostError, Direction direction) {
    switch (hostError) {
        case EROFS:
            return CriticalCode::WriteProtected;
        case ENOMEDIUM:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ESTALE:
            return CriticalCode::NotReady;
        case EIO:
            return direction == Direction::Write ? CriticalCode::WriteFault
                                                 : CriticalCode::ReadFault;
        case ENXIO:
        case ENODEV:
        case EMEDIUMTYPE:
        case EREMOTEIO:
        case ENOLINK:
        case EBADMSG:
        case EUCLEAN:
            return CriticalCode::GeneralFailure;
        default:
            return std::nullopt;
    }
}

bool isDiskFull(int hostError) {
    // An exhausted quota counts as a full disk, since the write stops in the same way.
    return hostError == ENOSPC || hostError == EDQUOT;
}

DosError extendedErrorFor(int hostError, DosError whenMissing) {
    switch (hostError) {
        case ENOENT:
            return whenMissing;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return DosError::PathNotFound;
        // The process or the whole host is out of descriptors, which can happen while the DOS
        // handle table still has room.
        case EMFILE:
        case ENFILE:
            return DosError::TooManyOpenFiles;
        case EBADF:
            return DosError::InvalidHandle;
        case EEXIST:
            return DosError::FileExists;
        case ENOMEM:
            return DosError::InsufficientMemory;
        case EINVAL:
            return DosError::InvalidFunction;
        default:
            // EACCES, EPERM, EISDIR, ETXTBSY, ENOSPC on create and whatever
            // else refuses the call: DOS says "access denied".
            return DosError::AccessDenied;
    }
}

}  // namespace pc::dos
