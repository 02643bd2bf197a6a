/*
 * Carries one SaveResult through create, write, commit, close and rename. The first failure is the
 * one reported, and it skips the steps after it except the close and the removal of the temporary
 * file.
 */
#include "config/FileReplace.h"

#include <algorithm>

namespace config {
namespace {

// One DOS write moves at most FFFFh bytes.
constexpr size_t WriteChunk = 0xF000;

// Must be called straight after the failing DOS call, before another call such as close or remove
// can change the last error.
SaveResult failed(pc::Dos& dos) {
    return {SaveFailure::Failed, dos.lastError()};
}

// Writes every byte; a short count is a full disk.
SaveResult writeAll(pc::Dos& dos, pc::FileHandle handle, std::span<const uint8_t> content) {
    // Empty content skips the loop and counts as success, leaving an empty file.
    while (!content.empty()) {
        const std::span<const uint8_t> chunk = content.first(std::min(content.size(), WriteChunk));
        const pc::DosResult<uint16_t> written = dos.write(handle, chunk);
        if (!written.ok()) {
            return failed(dos);
        }
        if (*written < chunk.size()) {
            return {SaveFailure::DiskFull, pc::DosError::None};
        }
        content = content.subspan(chunk.size());
    }
    return {};
}

}  // namespace

std::string besideName(std::string_view dosPath) {
    std::string name(dosPath);
    if (!name.empty()) {
        name.back() = '$';
    }
    return name;
}

SaveResult replaceFile(pc::Dos& dos, std::string_view dosPath, std::span<const uint8_t> content) {
    const std::string beside = besideName(dosPath);
    const pc::DosResult<pc::FileHandle> handle = dos.create(beside);
    if (!handle.ok()) {
        return failed(dos);
    }
    SaveResult result = writeAll(dos, *handle, content);
    if (result.ok() && !dos.commit(*handle).ok()) {
        result = failed(dos);
    }
    // The handle is closed even after a failure, but a close error is reported only if nothing
    // failed earlier.
    if (!dos.close(*handle).ok() && result.ok()) {
        result = failed(dos);
    }
    if (result.ok() && !dos.rename(beside, dosPath, pc::RenameMode::ReplaceExisting).ok()) {
        result = failed(dos);
    }
    // A failed create has already returned, so this removes only a file that was created here.
    if (!result.ok()) {
        (void)dos.remove(beside);
    }
    return result;
}

}  // namespace config
