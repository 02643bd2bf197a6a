#pragma once
// What went wrong with a session file (log or back file), and which box the
// user gets for it. Pure rules over the DOS results.

#include <cstdint>
#include <optional>

#include "pc/Dos.h"
#include "ui/ErrorBox.h"

namespace session {

enum class FileProblem : uint8_t {
    None,
    Answered,     // the critical-error box has spoken (extended error 83)
    BadFilename,  // the file could not be opened or created
    DiskFull,     // a write failed or fell short
};

// A failed open or create. Error 83 is what remains after the user gave up
// in the critical-error box; without that box installed nobody has told
// the user anything, so the name is reported as bad.
[[nodiscard]] constexpr FileProblem createProblem(pc::DosError error, bool criticalBoxInstalled) {
    return error == pc::DosError::FailOnInt24 && criticalBoxInstalled ? FileProblem::Answered
                                                                      : FileProblem::BadFilename;
}

// A write of `wanted` bytes: a failed write, or one that wrote less (DOS
// reports a full disk that way), is a problem.
[[nodiscard]] inline FileProblem writeProblem(const pc::DosResult<uint16_t>& result, size_t wanted,
                                              bool criticalBoxInstalled) {
    if (!result.ok()) {
        return result.error == pc::DosError::FailOnInt24 && criticalBoxInstalled
                   ? FileProblem::Answered
                   : FileProblem::DiskFull;
    }
    return *result < wanted ? FileProblem::DiskFull : FileProblem::None;
}

// The error box a problem calls for, if any.
[[nodiscard]] constexpr std::optional<ui::ErrorCode> errorBoxFor(FileProblem problem) {
    switch (problem) {
        case FileProblem::BadFilename:
            return ui::ErrorCode::BadFilename;
        case FileProblem::DiskFull:
            return ui::ErrorCode::DiskFull;
        default:
            return std::nullopt;
    }
}

}  // namespace session
