/*
 * Writes the scroll-back view to a DOS file piece by piece and reports the first problem met;
 * writeBackFile() owns the handle and lends it to writeBackLines(), which leaves it open.
 */
#include "session/BackFile.h"

#include <array>

namespace session {
namespace {
constexpr std::array<uint8_t, 2> LineEnd{0x0D, 0x0A};
}  // namespace

FileProblem writeBackLines(pc::Dos& dos, pc::FileHandle file, const ScrollBack& scrollBack,
                           bool criticalBoxInstalled) {
    FileProblem problem = FileProblem::None;
    auto put = [&](std::span<const uint8_t> bytes) {
        // A zero-length DOS write would truncate the file: a blank line
        // writes nothing at all.
        if (bytes.empty() || problem != FileProblem::None) {
            return;
        }
        // Once this holds a problem, each later put() returns at its first test, so the loop runs
        // out without touching the file again.
        problem = writeProblem(dos.write(file, bytes), bytes.size(), criticalBoxInstalled);
    };
    for (int line = scrollBack.startLine(); line <= LastViewLine; ++line) {
        put(backFileText(scrollBack.viewLine(line)));
        if (line != LastViewLine) {
            put(LineEnd);
        }
    }
    return problem;
}

FileProblem writeBackFile(pc::Dos& dos, std::string_view dosPath, const ScrollBack& scrollBack,
                          bool criticalBoxInstalled) {
    const pc::DosResult<pc::FileHandle> file = dos.create(dosPath);
    if (!file.ok()) {
        return createProblem(dos.lastError(), criticalBoxInstalled);
    }
    // The handle is closed whether or not the write failed, and the write's result is what the
    // caller gets.
    const FileProblem problem = writeBackLines(dos, *file, scrollBack, criticalBoxInstalled);
    (void)dos.close(*file);
    return problem;
}

}  // namespace session
