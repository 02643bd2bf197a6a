/*
 * Converts file times between the host and packed DOS words through the C library's local time
 * functions, so results depend on the process time zone. Packing clamps the year to what the date
 * field can hold, while unpacking leaves odd fields to mktime. A round trip loses the odd second.
 */
#include "pc/dos/FileStamp.h"

namespace pc::dos {

namespace {

constexpr int FirstYear = 1980;
constexpr int LastYear = 2107;

constexpr int YearShift = 9;
constexpr int MonthShift = 5;
constexpr uint16_t MonthMask = 0x0F;
constexpr uint16_t DayMask = 0x1F;
constexpr int HourShift = 11;
constexpr int MinuteShift = 5;
constexpr uint16_t MinuteMask = 0x3F;
constexpr uint16_t HalfSecondsMask = 0x1F;

// For 2024-03-15 13:45:31 the date is 44<<9 | 3<<5 | 15 = 586Fh and the time 13<<11 | 45<<5 | 15 =
// 6DAFh.
DosStamp pack(int year, int month, int day, int hour, int minute, int second) {
    DosStamp stamp;
    stamp.date = static_cast<uint16_t>((year - FirstYear) << YearShift | month << MonthShift | day);
    stamp.time = static_cast<uint16_t>(hour << HourShift | minute << MinuteShift | second / 2);
    return stamp;
}

}  // namespace

DosStamp packStamp(std::time_t hostTime) {
    std::tm local{};
    if (localtime_r(&hostTime, &local) == nullptr) {
        return pack(FirstYear, 1, 1, 0, 0, 0);
    }
    const int year = local.tm_year + 1900;
    if (year < FirstYear) {
        return pack(FirstYear, 1, 1, 0, 0, 0);
    }
    if (year > LastYear) {
        return pack(LastYear, 12, 31, 23, 59, 58);
    }
    // A leap second (tm_sec 60) still fits the 2-second field.
    return pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec > 59 ? 59 : local.tm_sec);
}

std::time_t unpackStamp(DosStamp stamp) {
    std::tm local{};
    local.tm_year = FirstYear + (stamp.date >> YearShift) - 1900;
    local.tm_mon = ((stamp.date >> MonthShift) & MonthMask) - 1;
    local.tm_mday = stamp.date & DayMask;
    local.tm_hour = stamp.time >> HourShift;
    local.tm_min = (stamp.time >> MinuteShift) & MinuteMask;
    local.tm_sec = (stamp.time & HalfSecondsMask) * 2;
    // A negative value lets mktime work out whether daylight saving applies; 0 would shift summer
    // stamps by an hour.
    local.tm_isdst = -1;
    // Out-of-range fields (month 0, day 0) roll over as mktime normalises.
    return std::mktime(&local);
}

}  // namespace pc::dos
