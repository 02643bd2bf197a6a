/*
 * Builds the information bytes of a ZFILE offer, shortening the name when the whole would not fit
 * one subpacket.
 */
#include "ZmodemSendInfo.h"

#include <algorithm>
#include <cstdio>

#include "ZmodemLink.h"

namespace engine {

std::vector<uint8_t> fileInformation(std::string_view foundName, uint32_t size, int64_t modified) {
    std::vector<uint8_t> info;
    for (char c : foundName) {
        info.push_back(static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    info.push_back(0);
    // The longest text is 10 decimal digits, a space, a 0 and 11 octal digits: 24 bytes with the
    // NUL.
    char numbers[40];
    const int length =
        std::snprintf(numbers, sizeof numbers, "%u 0%o", static_cast<unsigned>(size),
                      static_cast<unsigned>(std::clamp<int64_t>(modified, 0, UINT32_MAX)));
    info.insert(info.end(), numbers, numbers + length);
    if (info.size() > SubpacketMaxBytes) {
        // Keep the numbers; cut the name.
        const size_t tail = static_cast<size_t>(length) + 1;
        // The tail counts the NUL as well. A name of 1020 bytes with 13 bytes of numbers makes
        // 1034, so name bytes 1010 to 1019 go and 1024 remain.
        info.erase(info.begin() + static_cast<std::ptrdiff_t>(SubpacketMaxBytes - tail),
                   info.end() - static_cast<std::ptrdiff_t>(tail));
    }
    return info;
}

}  // namespace engine
