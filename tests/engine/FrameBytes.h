#pragma once
// Byte strings for frame tests, written with C escapes so the layouts read as
// they go over the line.

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

inline std::vector<uint8_t> wire(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace engine
