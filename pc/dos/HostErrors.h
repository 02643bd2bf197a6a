#pragma once
// How host failures (errno values) look to a DOS program: which ones a DOS
// disk driver would have raised as critical errors (INT 24h), and the
// extended error code of the rest.
//
//   EROFS                                  -> 0  write-protected
//   ENOMEDIUM ENOTCONN ETIMEDOUT EHOSTDOWN
//   EHOSTUNREACH ESTALE                     -> 2  not ready (media gone, a
//                                                  network mount unreachable)
//   EIO while writing or flushing           -> 10 write fault
//   EIO while reading, opening or listing   -> 11 read fault
//   ENXIO ENODEV EMEDIUMTYPE EREMOTEIO
//   ENOLINK EBADMSG EUCLEAN                 -> 12 general failure
//
// A drive whose host directory is missing is not ready (2) as well
// (HostCalls::driveReady). Everything else is an ordinary failure with an
// extended error code.

#include <cstdint>
#include <optional>

#include "pc/Dos.h"

namespace pc::dos {

// Whether a host call reads from or writes to the medium; decides between
// read and write fault, and whether a read-only medium matters.
enum class Direction : uint8_t { Read, Write };

std::optional<CriticalCode> criticalCodeFor(int hostError, Direction direction);

// ENOSPC or EDQUOT: DOS reports a full disk as a short write.
bool isDiskFull(int hostError);

// The extended error for an ordinary host failure. ENOENT means "file not
// found" or "path not found" depending on the call, so the caller says which.
DosError extendedErrorFor(int hostError, DosError whenMissing);

}  // namespace pc::dos
