#include "ZmodemSendInfo.h"

#include <algorithm>
#include <cstdio>

#include "ZmodemLink.h"

namespace engine {

namespace {

constexpr int64_t julianDayOf1970 = 2440588;
constexpr int64_t secondsPerDay = 86400;

// The Julian day number of a Gregorian date, in whole-number steps.
int64_t julianDay(int64_t year, int64_t month, int64_t day) {
    const int64_t a = (14 - month) / 12;
    const int64_t y = year + 4800 - a;
    const int64_t m = month + 12 * a - 3;
    return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

}  // namespace

uint32_t dosStampSeconds(pc::DosStamp stamp) {
    const int64_t year = 1980 + (stamp.date >> 9);
    const int64_t month = (stamp.date >> 5) & 0x0F;
    const int64_t day = stamp.date & 0x1F;
    const int64_t hours = stamp.time >> 11;
    const int64_t minutes = (stamp.time >> 5) & 0x3F;
    const int64_t seconds = (stamp.time & 0x1F) * 2;
    const int64_t total = (julianDay(year, month, day) - julianDayOf1970) * secondsPerDay +
                          hours * 3600 + minutes * 60 + seconds;
    return static_cast<uint32_t>(std::clamp<int64_t>(total, 0, UINT32_MAX));
}

std::vector<uint8_t> fileInformation(std::string_view foundName, uint32_t size,
                                     pc::DosStamp stamp) {
    std::vector<uint8_t> info;
    for (char c : foundName) {
        info.push_back(static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    info.push_back(0);
    char numbers[40];
    const int length = std::snprintf(numbers, sizeof numbers, "%u 0%o", static_cast<unsigned>(size),
                                     static_cast<unsigned>(dosStampSeconds(stamp)));
    info.insert(info.end(), numbers, numbers + length);
    if (info.size() > SubpacketMaxBytes) {
        // Keep the numbers; cut the name.
        const size_t tail = static_cast<size_t>(length) + 1;
        info.erase(info.begin() + static_cast<std::ptrdiff_t>(SubpacketMaxBytes - tail),
                   info.end() - static_cast<std::ptrdiff_t>(tail));
    }
    return info;
}

}  // namespace engine
