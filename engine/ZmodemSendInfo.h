#pragma once
// The ZFILE information subpacket the sender offers a file with:
//
//   field        form
//   name         the file's name, letters A-Z turned to lower case
//   NUL          one 00h byte
//   size         decimal ASCII
//   ' '          one space
//   modified     '0' then octal seconds since 1970-01-01 00:00 UTC
//
// Nothing follows (no mode, no serial number, no trailing NUL).

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

// At most 1024 bytes (a name that long is cut). `modified` is the file's
// moment in seconds since 1970-01-01 00:00 UTC, kept to 32 bits.
[[nodiscard]] std::vector<uint8_t> fileInformation(std::string_view foundName, uint32_t size,
                                                   int64_t modified);

}  // namespace engine
