#pragma once
// A deterministic stream of what an ANSI BBS sends: menu and message text
// with CR LF, colour changes every few characters, cursor positioning for
// boxes and status lines, and an occasional clear screen.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace terminal::bench {

[[nodiscard]] std::vector<uint8_t> makeBbsStream(size_t bytes, uint32_t seed = 0x4B41524F);

}  // namespace terminal::bench
