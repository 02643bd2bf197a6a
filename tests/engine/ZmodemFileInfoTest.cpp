// The ZFILE file information taken apart: the name a file is stored under,
// the size, and the sender's time as a DOS date and time.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/ZmodemFileInfo.h"

namespace engine {
namespace {

// The length comes from the string object, not from a terminator, so NULs inside info reach the
// parser as field separators.
OfferedFile parse(const std::string& info) {
    return parseFileInformation(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(info.data()), info.size()));
}

TEST(ZmodemFileInfo, NamesKeepTheirLastComponentInCapitals) {
    struct Case {
        std::string remote;
        std::string stored;
        bool usable;
    };
    // Slash, backslash and colon each end a directory part. The 255-byte limit applies to what is
    // left after the last of them, which is why 300 bytes of directory before "ok.txt" do no harm.
    // A name that is not usable is still returned, so a caller has to look at nameUsable and not
    // just for an empty name.
    const Case cases[] = {
        {"readme.txt", "README.TXT", true},
        {"C:\\DOS\\Readme.Txt", "README.TXT", true},
        {"../../.profile", ".PROFILE", true},
        {"/etc/passwd", "PASSWD", true},
        {"a/b\\c:d.txt", "D.TXT", true},
        {"C:name", "NAME", true},
        // Longer than DOS's 8.3: kept whole.
        {"archive.tar.gz", "ARCHIVE.TAR.GZ", true},
        {"A long name with spaces.text", "A LONG NAME WITH SPACES.TEXT", true},
        {"", "", false},
        {".", ".", false},
        {"..", "..", false},
        {"dir/..", "..", false},
        {"dir/", "", false},
        {"C:\\", "", false},
        {std::string(255, 'a'), std::string(255, 'A'), true},
        {std::string(256, 'a'), std::string(256, 'A'), false},
        {std::string(300, 'd') + "/ok.txt", "OK.TXT", true},
        // Bytes above 7Fh keep their values.
        {"caf\xe9.txt", "CAF\xe9.TXT", true},
    };
    for (const Case& c : cases) {
        // The explicit length 3 keeps the leading NUL, at which a plain C string would end. The
        // literal is in two pieces because "\012" would be read as one octal escape, a line feed.
        const OfferedFile file = parse(c.remote + std::string("\0"
                                                              "12",
                                                              3));
        EXPECT_EQ(file.name, c.stored) << c.remote;
        EXPECT_EQ(file.nameUsable, c.usable) << c.remote;
    }
}

TEST(ZmodemFileInfo, SizeAndTime) {
    struct Case {
        const char* what;
        std::string fields;  // after the name's NUL
        uint32_t size;
        std::optional<uint64_t> modified;
    };
    // The size is decimal, the time octal seconds since 1970: 14524770400 octal is 1700000000, and
    // 144 is 100. A digit outside the base ends the number, so 148 is read as 14 octal, which is
    // 12. Values too large are held at a limit instead of wrapping round.
    const Case cases[] = {
        {"as sz sends them", "4096 14524770400 100644 0 1 4096", 4096, 1700000000},
        {"midnight 2000-01-01", "1 7033241600", 1, 946684800},
        {"before 1980, as sent", "1 144", 1, 100},
        {"seventeen octal digits stop growing at 2^40", "1 77777777777777777", 1, 1099511627776},
        {"no time", "77", 77, std::nullopt},
        {"time 0 is no time", "77 0", 77, std::nullopt},
        {"size ends at a NUL",
         std::string("12\0"
                     "99",
                     5),
         12, std::nullopt},
        {"no size", "", 0, std::nullopt},
        {"twenty digits saturate", "99999999999999999999 14524770400", 4294967295u, 1700000000},
        {"the largest 32-bit size", "4294967295", 4294967295u, std::nullopt},
        {"octal stops at 8", "5 148", 5, 12},
    };
    for (const Case& c : cases) {
        // A one-letter name and its NUL, again with an explicit length, so that c.fields starts
        // just where the size is expected.
        const OfferedFile file = parse(std::string("f\0", 2) + c.fields);
        EXPECT_EQ(file.size, c.size) << c.what;
        EXPECT_EQ(file.modified, c.modified) << c.what;
    }
}

// Without a NUL the whole input is the name, and the size and time take the values that mean "not
// given".
TEST(ZmodemFileInfo, NoNulAtAllIsANameWithoutSize) {
    const OfferedFile file = parse("just-a-name");
    EXPECT_EQ(file.name, "JUST-A-NAME");
    EXPECT_EQ(file.size, 0u);
    EXPECT_FALSE(file.modified.has_value());
}

}  // namespace
}  // namespace engine
