#pragma once
// The file information a sender puts in the data subpacket of its ZFILE
// header, taken apart:
//
//   field        form                                   kept as
//   name         bytes up to the first NUL              last component, capitals
//   size         decimal digits after the NUL, up to    32-bit, saturating
//                a space or NUL
//   modified     octal digits after that space:         seconds, 40 bits at most
//                seconds since 1970-01-01 00:00 UTC
//   (the rest: mode, serial number, files and bytes left; not used)
//
// A name keeps only what follows its last '/', '\' or ':', so a remote
// sender cannot name a file outside the directory it is received into.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine {

// The longest name the file layer can hold as one component.
inline constexpr size_t ReceivedNameMaxBytes = 255;

struct OfferedFile {
    std::string name;         // as it will be stored, in capitals
    bool nameUsable = false;  // not empty, ".", ".." or longer than the file layer holds
    uint32_t size = 0;
    // Seconds since 1970-01-01 00:00 UTC; none when the sender gave no time.
    std::optional<uint64_t> modified;
};

// The last component of a remote name, in capitals.
[[nodiscard]] std::string receivedName(std::string_view remoteName);
[[nodiscard]] bool isUsableName(std::string_view name);

[[nodiscard]] OfferedFile parseFileInformation(std::span<const uint8_t> info);

}  // namespace engine
