// The ZFILE file information taken apart: the name a file is stored under,
// the size, and the sender's time as a DOS date and time.

#include <gtest/gtest.h>

#include <string>

#include "engine/ZmodemFileInfo.h"

namespace engine {
namespace {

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
        bool dated;
        uint16_t date;
        uint16_t time;
    };
    const Case cases[] = {
        // 1700000000 = 2023-11-14 22:13:20
        {"as sz sends them", "4096 14524770400 100644 0 1 4096", 4096, true, 22382, 45482},
        // 946684800 = 2000-01-01 00:00:00
        {"midnight", "1 7033241600", 1, true, 10273, 0},
        // 951782400 = 2000-02-29 00:00:00
        {"a leap day", "1 7056606000", 1, true, 10333, 0},
        {"before 1980: the first DOS day", "1 144", 1, true, 33, 0},
        {"past 2107: the last DOS second", "1 77777777777777777", 1, true, 65439, 49021},
        {"no time", "77", 77, false, 0, 0},
        {"time 0 is no time", "77 0", 77, false, 0, 0},
        {"size ends at a NUL",
         std::string("12\0"
                     "99",
                     5),
         12, false, 0, 0},
        {"no size", "", 0, false, 0, 0},
        {"twenty digits saturate", "99999999999999999999 14524770400", 4294967295u, true, 22382,
         45482},
        {"the largest 32-bit size", "4294967295", 4294967295u, false, 0, 0},
        {"octal stops at 8", "5 148", 5, true, 33, 0},
    };
    for (const Case& c : cases) {
        const OfferedFile file = parse(std::string("f\0", 2) + c.fields);
        EXPECT_EQ(file.size, c.size) << c.what;
        ASSERT_EQ(file.stamp.has_value(), c.dated) << c.what;
        if (c.dated) {
            EXPECT_EQ(file.stamp->date, c.date) << c.what;
            EXPECT_EQ(file.stamp->time, c.time) << c.what;
        }
    }
}

TEST(ZmodemFileInfo, NoNulAtAllIsANameWithoutSize) {
    const OfferedFile file = parse("just-a-name");
    EXPECT_EQ(file.name, "JUST-A-NAME");
    EXPECT_EQ(file.size, 0u);
    EXPECT_FALSE(file.stamp.has_value());
}

}  // namespace
}  // namespace engine
