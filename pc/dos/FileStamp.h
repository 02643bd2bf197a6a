#pragma once
// Packed DOS file date and time <-> host file times, in local time as DOS
// keeps them. Field table of the packed words:
//
//   date  bits 15-9  year - 1980 (0..127)   time  bits 15-11  hour (0..23)
//         bits  8-5  month (1..12)                bits 10-5   minute (0..59)
//         bits  4-0  day (1..31)                  bits  4-0   seconds / 2
//
// Host times outside 1980..2107 are clamped to the ends of that range.

#include <ctime>

#include "pc/Dos.h"

namespace pc::dos {

DosStamp packStamp(std::time_t hostTime);
std::time_t unpackStamp(DosStamp stamp);

}  // namespace pc::dos
