// File handles on host files: create, open, read, write, seek, truncate,
// commit, access modes, the handle limit, and the file date and time.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "pc/dos/FileStamp.h"
#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

using pc::DosError;
using pc::OpenAccess;
using pc::SeekFrom;

// Adds a read helper for tests that work on open handles. Host files are checked under c/Work,
// because a bare DOS name such as LOG.TXT lands there.
class Files : public DosFixture {
protected:
    // Makes a single read from the handle's current position, so it returns at most 4096 bytes and
    // leaves the position behind them. A failed read is recorded as a test failure and gives an
    // empty string; the result is dereferenced only when it is ok.
    std::string readAll(pc::FileHandle handle) {
        std::vector<uint8_t> buffer(4096);
        const auto got = m_dos->read(handle, buffer);
        EXPECT_TRUE(got.ok());
        return std::string(buffer.begin(), buffer.begin() + (got.ok() ? *got : 0));
    }
};

TEST_F(Files, CreateWriteSeekRead) {
    pc::Dos& dos = start();
    const auto handle = dos.create("LOG.TXT");
    ASSERT_TRUE(handle.ok());
    EXPECT_EQ(*handle, 5);  // 0..4 are the standard devices
    EXPECT_EQ(*dos.write(*handle, bytes("hello world")), 11);
    // The write left the position at 11, so the test has to go back before it can read. Offset 6
    // is the "w", and the read that follows ends at 11 again.
    EXPECT_EQ(*dos.seek(*handle, 6, SeekFrom::Start), 6u);
    EXPECT_EQ(readAll(*handle), "world");
    // 11 - 5 = 6, and two back from there is 4. The next read therefore returns the seven bytes
    // from 4 to the end, "o world".
    EXPECT_EQ(*dos.seek(*handle, -5, SeekFrom::End), 6u);
    EXPECT_EQ(*dos.seek(*handle, -2, SeekFrom::Current), 4u);
    EXPECT_EQ(readAll(*handle), "o world");
    // End of file counts as a successful read of zero bytes, since readAll also expects the read
    // to be ok.
    EXPECT_EQ(readAll(*handle), "");  // end of file reads nothing
    EXPECT_TRUE(dos.commit(*handle).ok());
    EXPECT_TRUE(dos.close(*handle).ok());
    EXPECT_EQ(readHost("c/Work/LOG.TXT"), "hello world");
}

// The DOS name is matched to the host file without regard to case, and the host file keeps its own
// spelling.
TEST_F(Files, CreateTruncatesTheExistingFileWhateverItsCase) {
    writeHost("c/Work/Old.Txt", std::string(100, 'x'));
    pc::Dos& dos = start();
    const auto handle = dos.create("OLD.TXT");
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(dos.close(*handle).ok());
    EXPECT_EQ(fs::file_size(host("c/Work/Old.Txt")), 0u);
    // Guards against a second, upper-case file appearing beside the old one on a case-sensitive
    // host file system.
    EXPECT_FALSE(fs::exists(host("c/Work/OLD.TXT")));
}

// A write of no bytes sets the file's length to the current position. Here 10 bytes are cut at
// position 4, so "0123" remains.
TEST_F(Files, ZeroLengthWriteTruncatesAtThePosition) {
    pc::Dos& dos = start();
    const auto handle = dos.create("T.BIN");
    ASSERT_TRUE(handle.ok());
    ASSERT_EQ(*dos.write(*handle, bytes("0123456789")), 10);
    ASSERT_TRUE(dos.seek(*handle, 4, SeekFrom::Start).ok());
    // The count of 0 is a success, not an error; the effect shows only in the file's length, which
    // the seek to the end reports as 4.
    EXPECT_EQ(*dos.write(*handle, {}), 0);
    EXPECT_EQ(*dos.seek(*handle, 0, SeekFrom::End), 4u);
    ASSERT_TRUE(dos.close(*handle).ok());
    EXPECT_EQ(readHost("c/Work/T.BIN"), "0123");
}

// Unlike create, open leaves the old bytes alone. Writing two bytes at offset 2 replaces "cd" and
// leaves "ef" behind them.
TEST_F(Files, OpenKeepsContentAndWritesInPlace) {
    writeHost("c/Work/data.dat", "abcdef");
    pc::Dos& dos = start();
    const auto handle = dos.open("DATA.DAT", OpenAccess::ReadWrite);
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(dos.seek(*handle, 2, SeekFrom::Start).ok());
    EXPECT_EQ(*dos.write(*handle, bytes("XY")), 2);
    ASSERT_TRUE(dos.close(*handle).ok());
    EXPECT_EQ(readHost("c/Work/data.dat"), "abXYef");
}

TEST_F(Files, AccessModesAreEnforced) {
    writeHost("c/Work/f.txt", "abc");
    pc::Dos& dos = start();
    const auto reader = dos.open("F.TXT", OpenAccess::Read);
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(dos.write(*reader, bytes("x")).error, DosError::AccessDenied);
    // An empty write would truncate, so it needs write access as well. The reader stands at
    // position 0, where a truncation would empty the file and make the next readAll return "".
    EXPECT_EQ(dos.write(*reader, {}).error, DosError::AccessDenied);  // no truncation either
    EXPECT_EQ(readAll(*reader), "abc");

    // The reader is still open here, so this also shows that a second handle on the same file can
    // be opened with another mode.
    const auto writer = dos.open("F.TXT", OpenAccess::Write);
    ASSERT_TRUE(writer.ok());
    std::vector<uint8_t> buffer(4);
    EXPECT_EQ(dos.read(*writer, buffer).error, DosError::AccessDenied);
    EXPECT_EQ(dos.lastError(), DosError::AccessDenied);
    // The refused read did not move the position, so "Z" goes to offset 0 and turns "abc" into
    // "Zbc".
    EXPECT_EQ(*dos.write(*writer, bytes("Z")), 1);
    ASSERT_TRUE(dos.close(*writer).ok());
    ASSERT_TRUE(dos.close(*reader).ok());
    EXPECT_EQ(readHost("c/Work/f.txt"), "Zbc");
}

TEST_F(Files, ReadOnlyHostFileCannotBeOpenedForWriting) {
    // Permission bits do not stop root, so under root the opens below would succeed and the
    // expectations would fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    writeHost("c/Work/ro.txt", "keep");
    fs::permissions(host("c/Work/ro.txt"), fs::perms::owner_read);
    pc::Dos& dos = start();
    EXPECT_EQ(dos.open("RO.TXT", OpenAccess::Write).error, DosError::AccessDenied);
    // Create would empty an existing file. It has to be refused before that happens, which the
    // check for "keep" confirms.
    EXPECT_EQ(dos.create("RO.TXT").error, DosError::AccessDenied);
    EXPECT_EQ(readHost("c/Work/ro.txt"), "keep");
}

TEST_F(Files, NonFilesAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(host("c/Work/pipe").c_str(), 0600), 0);
    fs::create_directories(host("c/Work/Sub"));
    pc::Dos& dos = start();
    // A FIFO without a writer would block a plain open for reading.
    EXPECT_EQ(dos.open("PIPE", OpenAccess::Read).error, DosError::AccessDenied);
    // A plain write-only open of a FIFO blocks until a reader appears, so create must avoid that
    // wait too.
    EXPECT_EQ(dos.create("PIPE").error, DosError::AccessDenied);
    // The lookup finds the directory Sub, and the answer is AccessDenied rather than a new file or
    // FileNotFound.
    EXPECT_EQ(dos.create("SUB").error, DosError::AccessDenied);
    EXPECT_EQ(dos.open("SUB", OpenAccess::ReadWrite).error, DosError::AccessDenied);
}

TEST_F(Files, InvalidHandles) {
    pc::Dos& dos = start();
    std::vector<uint8_t> buffer(4);
    // The values sit on the edges: 0 and 4 are the ends of the standard devices, 5 and 19 the
    // first and last file handles under the default limit, and 20 is just past it. None of them
    // belongs to an open file yet.
    for (pc::FileHandle handle : {pc::FileHandle{0}, pc::FileHandle{4}, pc::FileHandle{5},
                                  pc::FileHandle{19}, pc::FileHandle{20}, pc::FileHandle{0xFFFF}}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(dos.close(handle).error, DosError::InvalidHandle);
        EXPECT_EQ(dos.read(handle, buffer).error, DosError::InvalidHandle);
        EXPECT_EQ(dos.write(handle, bytes("x")).error, DosError::InvalidHandle);
        EXPECT_EQ(dos.seek(handle, 0, SeekFrom::Start).error, DosError::InvalidHandle);
        EXPECT_EQ(dos.commit(handle).error, DosError::InvalidHandle);
        EXPECT_EQ(dos.fileStamp(handle).error, DosError::InvalidHandle);
    }
    const auto handle = dos.create("X.TXT");
    ASSERT_TRUE(handle.ok());
    ASSERT_TRUE(dos.close(*handle).ok());
    // The number is unchanged in the variable, but the first close released it, so it is now as
    // invalid as one that was never opened.
    EXPECT_EQ(dos.close(*handle).error, DosError::InvalidHandle);  // closed twice
}

TEST_F(Files, HandleLimitGivesTooManyOpenFiles) {
    pc::Dos& dos = start();
    std::vector<pc::FileHandle> open;
    // The default limit of 20 handles includes the five standard devices, which leaves 15 for
    // files: 5 to 19.
    for (int i = 0; i < 15; ++i) {
        const auto handle = dos.create("F" + std::to_string(i));
        ASSERT_TRUE(handle.ok()) << i;
        open.push_back(*handle);
    }
    EXPECT_EQ(open.front(), 5);
    EXPECT_EQ(open.back(), 19);
    const auto refused = dos.create("ONE.MORE");
    EXPECT_EQ(refused.error, DosError::TooManyOpenFiles);
    EXPECT_EQ(dos.lastError(), DosError::TooManyOpenFiles);
    EXPECT_FALSE(fs::exists(host("c/Work/ONE.MORE")));  // refused before touching the host
    // F0 exists, so this failure comes from the full handle table alone. The limit holds for open
    // as it does for create.
    EXPECT_EQ(dos.open("F0", OpenAccess::Read).error, DosError::TooManyOpenFiles);

    // Handles were given out in order, so open[3] is 5 + 3 = 8. It is the only free one, and the
    // next open must return it. F0 is still open through handle 5 and now gets a second handle.
    ASSERT_TRUE(dos.close(open[3]).ok());
    const auto reused = dos.open("F0", OpenAccess::Read);
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(*reused, open[3]);  // the lowest free handle comes back
}

TEST_F(Files, ConfiguredHandleLimit) {
    pc::Dos::Options options = defaultOptions();
    // The limit counts the five standard devices, so 7 leaves room for just two files, handles 5
    // and 6.
    options.handleLimit = 7;
    pc::Dos& dos = start(options);
    EXPECT_TRUE(dos.create("A").ok());
    EXPECT_TRUE(dos.create("B").ok());
    EXPECT_EQ(dos.create("C").error, DosError::TooManyOpenFiles);
}

TEST_F(Files, SeekTable) {
    writeHost("c/Work/s.bin", "0123456789");
    pc::Dos& dos = start();
    const auto handle = dos.open("S.BIN", OpenAccess::Read);
    ASSERT_TRUE(handle.ok());
    // The rows depend on their order, because they share one handle and each starts where the row
    // before left the position. In the last row the offset is negative as an int32_t, but from the
    // start it counts as unsigned and gives position 80000000h.
    const struct {
        int32_t offset;
        SeekFrom from;
        DosError error;
        uint32_t position;  // afterwards
    } cases[] = {
        {3, SeekFrom::Start, DosError::None, 3},
        {2, SeekFrom::Current, DosError::None, 5},
        {-6, SeekFrom::Current, DosError::InvalidFunction, 5},  // before the start
        {0, SeekFrom::End, DosError::None, 10},
        {5, SeekFrom::End, DosError::None, 15},  // past the end is allowed
        {-10, SeekFrom::End, DosError::None, 0},
        {-11, SeekFrom::End, DosError::InvalidFunction, 0},
        {static_cast<int32_t>(0x80000000u), SeekFrom::Start, DosError::None, 0x80000000u},
    };
    // Trace for the 10-byte file: 3, then 3 + 2 = 5, then 5 - 6 = -1, which is refused and leaves
    // 5. The seeks from the end give 10, 15 and 0, and 10 - 11 = -1 is refused again.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " from " << static_cast<int>(c.from));
        const auto result = dos.seek(*handle, c.offset, c.from);
        EXPECT_EQ(result.error, c.error);
        // Moving by 0 from the current position reads the position without changing it, so the
        // next row's starting point stays intact. After a refused seek it shows that nothing
        // moved.
        EXPECT_EQ(*dos.seek(*handle, 0, SeekFrom::Current), c.position);
    }
}

TEST_F(Files, OneCallMovesAtMostFFFFBytes) {
    writeHost("c/Work/big.bin", std::string(70000, 'b'));
    pc::Dos& dos = start();
    const auto handle = dos.open("BIG.BIN", OpenAccess::ReadWrite);
    ASSERT_TRUE(handle.ok());
    std::vector<uint8_t> buffer(70000);
    EXPECT_EQ(*dos.read(*handle, buffer), 0xFFFF);
    // The first read advanced by 65535 bytes, so 70000 - 65535 = 4465 remain. A caller with more
    // data must loop on the returned count.
    EXPECT_EQ(*dos.read(*handle, buffer), 70000 - 0xFFFF);
    ASSERT_TRUE(dos.seek(*handle, 0, SeekFrom::Start).ok());
    // The write is capped in the same way: it reports 65535 of the 70000 bytes offered and does
    // not fail.
    EXPECT_EQ(*dos.write(*handle, buffer), 0xFFFF);
}

TEST_F(Files, LastErrorStaysUntilTheNextFailure) {
    pc::Dos& dos = start();
    EXPECT_FALSE(dos.open("NONE.TXT", OpenAccess::Read).ok());
    EXPECT_EQ(dos.lastError(), DosError::FileNotFound);
    const auto handle = dos.create("NEW.TXT");
    ASSERT_TRUE(handle.ok());
    // The successful create did not clear the earlier error, so lastError says nothing about
    // whether the latest call worked. Callers have to check the result itself.
    EXPECT_EQ(dos.lastError(), DosError::FileNotFound);
    // A missing directory is told apart from a missing file in an existing directory, which gave
    // FileNotFound above.
    EXPECT_FALSE(dos.open("C:\\NOPE\\X", OpenAccess::Read).ok());
    EXPECT_EQ(dos.lastError(), DosError::PathNotFound);
}

// --- file date and time -------------------------------------------------------

class FileStamps : public Files {
protected:
    // DOS stamps hold local time, so the zone is fixed to make the expected numbers the same on
    // every machine. tzset makes the C library take up the changed variable.
    void SetUp() override {
        Files::SetUp();
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // Packs the date as years since 1980 from bit 9, the month from bit 5 and the day below, and
    // the time as hours from bit 11, minutes from bit 5 and two-second units. 2024-02-29 13:45:58
    // becomes 44 << 9 | 2 << 5 | 29 = 585Dh and 13 << 11 | 45 << 5 | 29 = 6DBDh. The year must lie
    // in 1980 to 2107 to fit its seven bits.
    static pc::DosStamp stampOf(int year, int month, int day, int hour, int minute, int second) {
        return {static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day),
                static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2)};
    }
};

TEST_F(FileStamps, PackTable) {
    const struct {
        std::time_t host;
        pc::DosStamp packed;
        std::time_t back;  // what the packed stamp stands for
    } cases[] = {
        {315532800, stampOf(1980, 1, 1, 0, 0, 0), 315532800},                 // first DOS second
        {1709214359, stampOf(2024, 2, 29, 13, 45, 58), 1709214358},           // odd second drops
        {0, stampOf(1980, 1, 1, 0, 0, 0), 315532800},                         // before 1980
        {4354819199, stampOf(2107, 12, 31, 23, 59, 58), 4354819198},          // last DOS second
        {4354819200 + 86400, stampOf(2107, 12, 31, 23, 59, 58), 4354819198},  // after 2107
    };
    // Times outside the range are clamped to the nearest stamp, so unpacking gives back the host
    // time only for even seconds between 1980 and 2107. The others return the moment in the third
    // column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const pc::DosStamp packed = pc::dos::packStamp(c.host);
        EXPECT_EQ(packed.date, c.packed.date);
        EXPECT_EQ(packed.time, c.packed.time);
        EXPECT_EQ(pc::dos::unpackStamp(packed), c.back);
    }
}

// A moment given as UTC seconds is dated in the local zone, as DOS dates
// files, and comes back as the same moment; the file then carries it too.
TEST_F(FileStamps, UtcSecondsAreDatedInTheLocalZone) {
    pc::Dos& dos = start();
    // All the moments fall on even seconds; an odd one would lose a second in the stamp and fail
    // the way back. In a TZ string a positive offset lies west of Greenwich, so "IST-5:30" is
    // ahead of UTC: 20:30:08 becomes 02:00:08 the next day.
    const struct {
        const char* zone;
        std::time_t utc;
        pc::DosStamp local;
    } cases[] = {
        {"UTC", 1614834368, stampOf(2021, 3, 4, 5, 6, 8)},
        // New York's rules: 5 hours behind in winter, 4 in summer.
        {"EST5EDT,M3.2.0,M11.1.0", 1614834368, stampOf(2021, 3, 4, 0, 6, 8)},
        {"EST5EDT,M3.2.0,M11.1.0", 1625375168, stampOf(2021, 7, 4, 1, 6, 8)},
        // Kolkata: 5 1/2 hours ahead, into the next day.
        {"IST-5:30", 1614889808, stampOf(2021, 3, 5, 2, 0, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        const pc::DosStamp local = dos.stampOfUtcSeconds(c.utc);
        EXPECT_EQ(local.date, c.local.date);
        EXPECT_EQ(local.time, c.local.time);
        EXPECT_EQ(dos.utcSecondsOfStamp(local), c.utc);
        // Each round creates the same name again, which truncates the file and replaces the stamp
        // of the round before.
        auto handle = dos.create("DATED.TXT");
        ASSERT_TRUE(handle.ok());
        ASSERT_TRUE(dos.setFileStamp(*handle, local).ok());
        ASSERT_TRUE(dos.close(*handle).ok());
        struct stat info {};
        ASSERT_EQ(::stat(host("c/Work/DATED.TXT").c_str(), &info), 0);
        // The host keeps UTC seconds, so the stamp must be converted back with the same zone that
        // produced it.
        EXPECT_EQ(info.st_mtime, c.utc);
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST_F(FileStamps, SetStampReachesTheHostAndSurvivesLaterWrites) {
    pc::Dos& dos = start();
    const auto handle = dos.create("RECV.BIN");
    ASSERT_TRUE(handle.ok());
    const pc::DosStamp stamp = stampOf(1994, 7, 14, 9, 30, 12);
    ASSERT_TRUE(dos.setFileStamp(*handle, stamp).ok());
    const auto read = dos.fileStamp(*handle);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->date, stamp.date);
    EXPECT_EQ(read->time, stamp.time);
    // Data written after the stamp was set: the set time still wins at close.
    ASSERT_EQ(*dos.write(*handle, bytes("payload")), 7);
    ASSERT_TRUE(dos.close(*handle).ok());
    struct stat info {};
    ASSERT_EQ(::stat(host("c/Work/RECV.BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, pc::dos::unpackStamp(stamp));
    // The literal is 1994-07-14 09:30:12 UTC. It checks the conversion independently, where the
    // line above would accept an error made by both close and unpackStamp.
    EXPECT_EQ(info.st_mtime, 774178212);
}

TEST_F(FileStamps, StampOfAFileWrittenByTheHost) {
    writeHost("c/Work/h.txt", "x");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second sets the
    // modification time, the one that fileStamp reports.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // 2001-09-09 01:46:40
    ASSERT_EQ(::utimensat(AT_FDCWD, host("c/Work/h.txt").c_str(), times, 0), 0);
    pc::Dos& dos = start();
    const auto handle = dos.open("H.TXT", OpenAccess::Read);
    ASSERT_TRUE(handle.ok());
    const auto stamp = dos.fileStamp(*handle);
    ASSERT_TRUE(stamp.ok());
    EXPECT_EQ(stamp->date, stampOf(2001, 9, 9, 0, 0, 0).date);
    EXPECT_EQ(stamp->time, stampOf(2001, 9, 9, 1, 46, 40).time);
}

}  // namespace
}  // namespace pc_dos_test
