#pragma once
// Saving a whole file so that it is never left half written: the new content
// goes into a file beside the old one ("KAVRO.IN$" beside "KAVRO.INI"), is
// committed, and only then takes the old file's name in one rename. A full
// disk, a failed write or a read-only file leave the old file as it was and
// the file beside it removed.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "pc/Dos.h"

namespace config {

enum class SaveFailure : uint8_t { None, DiskFull, Failed };

struct SaveResult {
    SaveFailure failure = SaveFailure::None;
    pc::DosError error = pc::DosError::None;  // the DOS error of a failed call
    bool ok() const { return failure == SaveFailure::None; }
    explicit operator bool() const { return ok(); }
};

// Told about a save that did not reach the disk (the program shows it).
using SaveFailed = std::function<void(const SaveResult&)>;

// The name the new content is written under: the last character of the
// name becomes "$".
[[nodiscard]] std::string besideName(std::string_view dosPath);

// Writes content in place of the file at dosPath (created if missing).
[[nodiscard]] SaveResult replaceFile(pc::Dos& dos, std::string_view dosPath,
                                     std::span<const uint8_t> content);

}  // namespace config
