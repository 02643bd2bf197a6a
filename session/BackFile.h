#pragma once
// The back file (KAVRO.BAC): the view lines from the start line through the
// last, each without its trailing spaces and NUL bytes, separated by CR LF
// (0Dh 0Ah), with no line end after the last line. An existing file is
// replaced.

#include <string_view>

#include "pc/Dos.h"
#include "session/FileProblem.h"
#include "session/ScrollBack.h"

namespace session {

inline constexpr std::string_view BackFileName = "KAVRO.BAC";

// Writes the view into an open file: None, or what went wrong. Writing
// stops at the first write that fails or falls short.
[[nodiscard]] FileProblem writeBackLines(pc::Dos& dos, pc::FileHandle file,
                                         const ScrollBack& scrollBack, bool criticalBoxInstalled);

// Creates the file, writes the view and closes it.
[[nodiscard]] FileProblem writeBackFile(pc::Dos& dos, std::string_view dosPath,
                                        const ScrollBack& scrollBack, bool criticalBoxInstalled);

}  // namespace session
