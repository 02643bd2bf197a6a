#pragma once
// Country information (DOS function 38h) from the host locale: the date
// order and separators. The locale that decides is the one the C library
// uses for times: LC_ALL, else LC_TIME, else LANG. Its date and time formats
// come from the host's locale data when installed; otherwise a small table
// of territories gives the usual order and separator.

#include <optional>
#include <string>
#include <string_view>

#include "pc/Dos.h"

namespace pc::dos {

// The first non-empty of the three; "C" when all are empty or null.
std::string timeLocaleName(const char* lcAll, const char* lcTime, const char* lang);

// From strftime formats such as "%d.%m.%Y" and "%H:%M:%S"; nullopt when the
// date format names no day, month and year.
std::optional<CountryInfo> countryFromFormats(std::string_view dateFormat,
                                              std::string_view timeFormat);

CountryInfo countryForLocale(const std::string& localeName);

// The country of the host process's environment.
CountryInfo hostCountry();

}  // namespace pc::dos
