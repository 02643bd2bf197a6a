#include "ZmodemFileInfo.h"

#include <algorithm>

#include "pc/Ascii.h"

namespace engine {

namespace {

constexpr uint64_t SecondsPerDay = 86400;
constexpr int FirstDosYear = 1980;
constexpr int LastDosYear = 2107;

struct CivilDate {
    int year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

// The proleptic Gregorian date of a day counted from 1970-01-01 (day 0 is
// Julian day number 2440588), by whole 400-year eras of 146097 days.
CivilDate civilFromDays(uint64_t days) {
    const uint64_t shifted = days + 719468;  // count from 0000-03-01
    const uint64_t era = shifted / 146097;
    const uint64_t dayOfEra = shifted - era * 146097;
    const uint64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
    const auto day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const auto month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(std::min<uint64_t>(year, 1000000)), month, day};
}

pc::DosStamp pack(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                  unsigned second) {
    pc::DosStamp stamp;
    stamp.date = static_cast<uint16_t>((year - FirstDosYear) << 9 | month << 5 | day);
    stamp.time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
    return stamp;
}

bool isSeparator(char c) {
    return c == '/' || c == '\\' || c == ':';
}

}  // namespace

std::string receivedName(std::string_view remoteName) {
    const size_t last = remoteName.find_last_of("/\\:");
    if (last != std::string_view::npos) {
        remoteName.remove_prefix(last + 1);
    }
    return pc::asciiUpper(remoteName);
}

bool isUsableName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= ReceivedNameMaxBytes &&
           std::none_of(name.begin(), name.end(), isSeparator);
}

pc::DosStamp dosStampFromUnixSeconds(uint64_t seconds) {
    const CivilDate date = civilFromDays(seconds / SecondsPerDay);
    if (date.year < FirstDosYear) {
        return pack(FirstDosYear, 1, 1, 0, 0, 0);
    }
    if (date.year > LastDosYear) {
        return pack(LastDosYear, 12, 31, 23, 59, 58);
    }
    const auto ofDay = static_cast<unsigned>(seconds % SecondsPerDay);
    return pack(date.year, date.month, date.day, ofDay / 3600, ofDay / 60 % 60, ofDay % 60);
}

OfferedFile parseFileInformation(std::span<const uint8_t> info) {
    const std::string_view text(reinterpret_cast<const char*>(info.data()), info.size());
    OfferedFile file;
    const size_t nameEnd = std::min(text.find('\0'), text.size());
    file.name = receivedName(text.substr(0, nameEnd));
    file.nameUsable = isUsableName(file.name);

    size_t at = nameEnd + 1;
    uint64_t size = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        size = std::min<uint64_t>(size * 10 + static_cast<uint64_t>(text[at] - '0'), UINT32_MAX);
    }
    file.size = static_cast<uint32_t>(size);

    if (at >= text.size() || text[at] != ' ') {
        return file;
    }
    ++at;
    uint64_t seconds = 0;
    bool anyDigit = false;
    // Past 2107 the date is clamped anyway, so the sum stops growing there.
    constexpr uint64_t secondsCap = uint64_t{1} << 40;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '7'; ++at) {
        seconds =
            std::min<uint64_t>(seconds * 8 + static_cast<uint64_t>(text[at] - '0'), secondsCap);
        anyDigit = true;
    }
    // A sender that does not know the time sends none or 0.
    if (anyDigit && seconds != 0) {
        file.stamp = dosStampFromUnixSeconds(seconds);
    }
    return file;
}

}  // namespace engine
