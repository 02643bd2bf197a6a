#pragma once
// The ZFILE information subpacket the sender offers a file with:
//
//   field        form
//   name         the file's name, letters A-Z turned to lower case
//   NUL          one 00h byte
//   size         decimal ASCII
//   ' '          one space
//   modified     '0' then octal seconds since 1970-01-01 00:00, the DOS local
//                date and time counted as if it were UTC
//
// Nothing follows (no mode, no serial number, no trailing NUL).

#include <cstdint>
#include <string_view>
#include <vector>

#include "pc/Dos.h"

namespace engine {

// Seconds from 1970-01-01 00:00 to the packed DOS date and time.
[[nodiscard]] uint32_t dosStampSeconds(pc::DosStamp stamp);

// At most 1024 bytes (a name that long is cut).
[[nodiscard]] std::vector<uint8_t> fileInformation(std::string_view foundName, uint32_t size,
                                                   pc::DosStamp stamp);

}  // namespace engine
