// Directory search for normal and archive files, and free disk space.

#include <sys/statvfs.h>

#include "pc/dos/DosName.h"
#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

using pc::DosError;

// Searches run against one directory with names in mixed case, a file without an extension, one
// with two dots and a directory whose name looks like a file's.
class FindFirst : public DosFixture {
protected:
    void SetUp() override {
        DosFixture::SetUp();
        // These ten bytes are the size that the attribute test expects later.
        writeHost("c/Dl/Report.TXT", "0123456789");
        writeHost("c/Dl/report.doc", "doc");
        writeHost("c/Dl/a.b.c", "abc");
        writeHost("c/Dl/NOEXT", "n");
        writeHost("c/Dl/zz.txt", "zz");
        writeHost("c/Dl/FILE1.TXT", "f");
        fs::create_directories(host("c/Dl/Aaa.txt"));  // a directory: never found
        fs::create_directories(host("c/Empty"));
    }
};

TEST_F(FindFirst, PatternTable) {
    // Where several files match, the expected one is first in byte order of the host names, with
    // upper case before lower: FILE1.TXT comes before a.b.c, and Report.TXT before report.doc. The
    // name comes back in the host's spelling. A*.TXT fails because only the directory Aaa.txt
    // would match.
    const struct {
        const char* pattern;
        const char* name;  // nullptr for an error
        DosError error;
    } cases[] = {
        {"C:\\DL\\*.TXT", "FILE1.TXT", DosError::None},
        {"C:\\DL\\*.*", "FILE1.TXT", DosError::None},
        {"C:\\DL\\*", "FILE1.TXT", DosError::None},
        {"C:\\DL\\REPORT.TXT", "Report.TXT", DosError::None},
        {"C:\\DL\\REPORT.DOC", "report.doc", DosError::None},
        {"C:\\DL\\R?PORT.*", "Report.TXT", DosError::None},
        {"C:\\DL\\FILE????.TXT", "FILE1.TXT", DosError::None},
        {"C:\\DL\\NOEXT.", "NOEXT", DosError::None},
        {"C:\\DL\\*.C", "a.b.c", DosError::None},
        {"C:\\DL\\Z*", "zz.txt", DosError::None},
        {"\\DL\\zz.TXT", "zz.txt", DosError::None},
        {"C:\\DL\\*.XYZ", nullptr, DosError::NoMoreFiles},
        {"C:\\DL\\AAA.TXT", nullptr, DosError::NoMoreFiles},
        {"C:\\DL\\A*.TXT", nullptr, DosError::NoMoreFiles},
        {"C:\\EMPTY\\*.*", nullptr, DosError::NoMoreFiles},
        {"C:\\DL\\A<B", nullptr, DosError::NoMoreFiles},
        {"C:\\NOPE\\*.*", nullptr, DosError::PathNotFound},
        {"C:\\DL\\NOEXT\\*.*", nullptr, DosError::PathNotFound},
        {"Q:\\*.*", nullptr, DosError::InvalidDrive},
    };
    pc::Dos& dos = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto found = dos.findFirst(c.pattern);
        if (c.name != nullptr) {
            ASSERT_TRUE(found.ok()) << static_cast<int>(found.error);
            EXPECT_EQ(found->name, c.name);
        } else {
            EXPECT_EQ(found.error, c.error);
            // lastError is compared only after a failure, because a success leaves the previous
            // error in place.
            EXPECT_EQ(dos.lastError(), c.error);
        }
    }
}

TEST_F(FindFirst, ReportsSizeStampAndAttributes) {
    pc::Dos& dos = start();
    // Opening for writing keeps the content, so the size is still 10 after the stamp is set.
    const auto handle = dos.open("C:\\DL\\REPORT.TXT", pc::OpenAccess::ReadWrite);
    ASSERT_TRUE(handle.ok());
    // The date is 1995-03-09, since 1980 + 15 = 1995. The time 5A3Ch is 11:17:56: 11 << 11 | 17 <<
    // 5 | 28, with the seconds halved.
    const pc::DosStamp stamp{static_cast<uint16_t>(15 << 9 | 3 << 5 | 9), 0x5A3C};
    ASSERT_TRUE(dos.setFileStamp(*handle, stamp).ok());
    ASSERT_TRUE(dos.close(*handle).ok());

    const auto found = dos.findFirst("C:\\DL\\REPORT.TXT");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->size, 10u);
    EXPECT_EQ(found->stamp.date, stamp.date);
    EXPECT_EQ(found->stamp.time, stamp.time);
    // 20h is the DOS archive bit.
    EXPECT_EQ(found->attributes, 0x20);
}

// Needs no fixture, as the matcher works on two strings alone.
TEST(WildcardMatch, Table) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "NOEXT", true},
        {"*.*", "a.b", true},
        {"*.TXT", "read.me.txt", true},
        {"*.TXT", "readme.txt.bak", false},
        {"A?C", "abc", true},
        {"A?C", "ac", false},
        {"AB??", "ab", true},
        {"AB??.T", "ab.t", true},
        {"AB?", "abcd", false},
        {"*.", "noext", true},
        {"*.", "has.ext", false},
        {"*X*", "axb", true},
        {"*X*", "ab", false},
        {"???", "abcd", false},
        {"*", "", true},
        {"?", "", true},
        {"", "", true},
        {"", "a", false},
        {"*.*", "", true},
        {"A*", "a.b", true},
        // Regression: each * used to backtrack, exponential in the stars.
        {"*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*A*B",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern << " ~ " << c.name);
        EXPECT_EQ(pc::dos::matchesWildcard(c.pattern, c.name), c.match);
    }
}

TEST_F(FindFirst, FreeBytesOfADrive) {
    pc::Dos& dos = start();
    const auto free = dos.freeBytes('D');
    ASSERT_TRUE(free.ok());
    struct statvfs info {};
    ASSERT_EQ(::statvfs(host("d").c_str(), &info), 0);
    // The blocks open to ordinary users are counted in units of f_frsize. Widening before the
    // multiplication keeps the product from overflowing where the fields are 32 bits wide.
    const uint64_t expected = uint64_t{info.f_bavail} * info.f_frsize;
    // Other processes may write meanwhile; the two readings stay close.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(expected), 64.0 * 1024 * 1024);
    // On a host with less than 64 MB free, the comparison above would accept 0 as well.
    EXPECT_GT(*free, 0u);
    // 0 is accepted although it is not a drive letter, while a letter without a drive is an error.
    EXPECT_TRUE(dos.freeBytes(0).ok());
    EXPECT_EQ(dos.freeBytes('Q').error, DosError::InvalidDrive);
    EXPECT_EQ(dos.lastError(), DosError::InvalidDrive);
}

}  // namespace
}  // namespace pc_dos_test
