/*
 * Turns the host's locale into a DOS date order (0 month first, 1 day first, 2 year first) and a
 * separator each for dates and times. hostCountry takes the locale name from the environment,
 * countryForLocale asks the C library for that locale's formats, and countryFromFormats reads
 * order and separators from them. The territory table answers when the locale can't be loaded or
 * its date format has fewer than three date fields. Formats pass through expand before readLayout
 * scans them, because the scan knows only single conversions.
 */
#include "pc/dos/Country.h"

#include <langinfo.h>
#include <locale.h>

#include <array>
#include <cstdlib>

namespace pc::dos {

namespace {

// Also stands in for a separator outside the four accepted ones: "%d %m %Y" has a space, so the
// date gets '-'.
constexpr char DefaultSeparator = '-';

enum class Field : uint8_t { Day, Month, Year, Hour, Minute, Other };

// Seconds, AM/PM, weekday names and literal %% all fall into Other, so they never take a place in
// a Layout.
Field fieldOf(char conversion) {
    switch (conversion) {
        case 'd':
        case 'e':
            return Field::Day;
        case 'm':
        case 'b':
        case 'B':
        case 'h':
            return Field::Month;
        case 'y':
        case 'Y':
        case 'C':
            return Field::Year;
        case 'H':
        case 'I':
        case 'k':
        case 'l':
            return Field::Hour;
        case 'M':
            return Field::Minute;
        default:
            return Field::Other;
    }
}

// Spells out the composite conversions so the fields can be read.
std::string expand(std::string_view format) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        // A lone % at the very end has no conversion letter and is copied as it is.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char c = format[++i];
        if (c == 'D') {
            out += "%m/%d/%y";
        } else if (c == 'F') {
            out += "%Y-%m-%d";
        } else if (c == 'T') {
            out += "%H:%M:%S";
        } else if (c == 'R') {
            out += "%H:%M";
        } else if (c == 'r') {
            out += "%I:%M:%S %p";
        } else {
            // Copying both characters together keeps "%%D" from being read as %D. For "%Ey" the E
            // is copied here and the y as plain text on the next round, so the modifier reaches
            // readLayout intact.
            out += '%';
            out += c;
        }
    }
    return out;
}

struct Layout {
    std::array<Field, 3> order{};
    size_t count = 0;
    char separator = 0;  // the first literal after the first field
};

// The fields of kind wanted in order of appearance, and the separator.
Layout readLayout(std::string_view format, bool dateFields) {
    // Trace for "%d.%m.%Y": d fills order[0], the dot right after it becomes the separator, then m
    // and Y fill the rest, giving Day, Month, Year and '.'.
    Layout layout;
    bool afterField = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            char c = format[++i];
            while ((c == 'E' || c == 'O' || c == '-' || c == '_' || c == '0') &&
                   i + 1 < format.size()) {
                c = format[++i];  // modifiers and flags
            }
            const Field field = fieldOf(c);
            const bool wanted =
                dateFields ? (field == Field::Day || field == Field::Month || field == Field::Year)
                           : (field == Field::Hour || field == Field::Minute);
            // Further fields after the third are ignored, which also keeps the index inside the
            // array.
            if (wanted && layout.count < layout.order.size()) {
                layout.order[layout.count++] = field;
                afterField = true;
            }
            continue;
        }
        // The count check ignores text after the third date field, such as a closing dot. A
        // multi-byte character gives only its first byte here, which usableSeparator then
        // replaces.
        if (afterField && layout.separator == 0 && layout.count < 3) {
            layout.separator = format[i];
        }
        // Only a literal directly after a field may be the separator: in "%d. %m" the dot is taken
        // and the space is not.
        afterField = false;
    }
    return layout;
}

char usableSeparator(char c) {
    return (c == '.' || c == '/' || c == '-' || c == ':') ? c : DefaultSeparator;
}

// One row of the fallback table; dateFormat uses the same 0, 1, 2 coding that countryFromFormats
// produces.
struct Territory {
    const char* code;
    uint16_t dateFormat;
    char separator;
};

// Used only when the host has no data for the locale.
constexpr Territory Territories[] = {
    {"US", 0, '/'}, {"PH", 0, '/'}, {"CA", 2, '-'}, {"SE", 2, '-'}, {"LT", 2, '-'}, {"HU", 2, '.'},
    {"CN", 2, '-'}, {"JP", 2, '-'}, {"KR", 2, '-'}, {"TW", 2, '-'}, {"MN", 2, '-'}, {"DE", 1, '.'},
    {"AT", 1, '.'}, {"CH", 1, '.'}, {"RU", 1, '.'}, {"PL", 1, '.'}, {"FI", 1, '.'}, {"NO", 1, '.'},
    {"DK", 1, '.'}, {"CZ", 1, '.'}, {"SK", 1, '.'}, {"TR", 1, '.'}, {"RO", 1, '.'}, {"UA", 1, '.'},
    {"BG", 1, '.'}, {"HR", 1, '.'}, {"SI", 1, '.'}, {"RS", 1, '.'}, {"EE", 1, '.'}, {"LV", 1, '.'},
    {"IS", 1, '.'}, {"BY", 1, '.'}, {"KZ", 1, '.'}, {"NL", 1, '-'}, {"PT", 1, '-'},
};

CountryInfo fromTerritoryTable(std::string_view localeName) {
    CountryInfo info;
    const size_t underscore = localeName.find('_');
    if (localeName == "C" || localeName == "POSIX" || localeName.starts_with("C.")) {
        info.dateSeparator = '/';
        return info;  // the C locale writes %m/%d/%y
    }
    // Without a territory part, as in "german", the result is a CountryInfo with its default
    // values.
    if (underscore == std::string_view::npos) {
        return info;
    }
    // Two letters after the underscore are enough: "de_AT.UTF-8" gives "AT", so encoding and
    // modifier suffixes don't matter. The match is case-sensitive.
    const std::string_view territory = localeName.substr(underscore + 1, 2);
    for (const Territory& t : Territories) {
        if (territory == t.code) {
            info.dateFormat = t.dateFormat;
            info.dateSeparator = t.separator;
            return info;
        }
    }
    info.dateFormat = 1;  // most of the world writes day, month, year
    info.dateSeparator = '/';
    return info;
}

}  // namespace

std::string timeLocaleName(const char* lcAll, const char* lcTime, const char* lang) {
    for (const char* name : {lcAll, lcTime, lang}) {
        if (name != nullptr && *name != '\0') {
            return name;
        }
    }
    return "C";
}

std::optional<CountryInfo> countryFromFormats(std::string_view dateFormat,
                                              std::string_view timeFormat) {
    const Layout date = readLayout(expand(dateFormat), true);
    if (date.count < 3) {
        return std::nullopt;
    }
    CountryInfo info;
    // The first field alone decides: "%m/%d/%y" starts with the month and gives 0, "%Y-%m-%d"
    // gives 2.
    if (date.order[0] == Field::Year) {
        info.dateFormat = 2;
    } else if (date.order[0] == Field::Day) {
        info.dateFormat = 1;
    } else {
        info.dateFormat = 0;
    }
    info.dateSeparator = usableSeparator(date.separator);
    const Layout time = readLayout(expand(timeFormat), false);
    info.timeSeparator = time.count >= 2 ? usableSeparator(time.separator) : ':';
    // A slash or a dash is not kept for times, and the dash may just be the fallback from
    // usableSeparator: "%Hh%M" yields 'h', then '-', then ':' here.
    if (info.timeSeparator == '/' || info.timeSeparator == '-') {
        info.timeSeparator = ':';
    }
    return info;
}

CountryInfo countryForLocale(const std::string& localeName) {
    if (locale_t locale = ::newlocale(LC_TIME_MASK, localeName.c_str(), locale_t{})) {
        // The format strings belong to the locale object, so they must be read into info before
        // freelocale.
        const std::optional<CountryInfo> info =
            countryFromFormats(::nl_langinfo_l(D_FMT, locale), ::nl_langinfo_l(T_FMT, locale));
        ::freelocale(locale);
        if (info) {
            return *info;
        }
    }
    return fromTerritoryTable(localeName);
}

CountryInfo hostCountry() {
    return countryForLocale(
        timeLocaleName(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")));
}

}  // namespace pc::dos
