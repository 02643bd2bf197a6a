/*
 * Checks how the phone book table and its file on drive C: stay in step when entries are loaded,
 * stored, deleted and stamped with a call. Most tests write a raw file first, load it into a book,
 * change one slot, then compare both the table in memory and the bytes on disk. The file is plain
 * records back to back with no header, so slot n starts at n times the record size, and the count
 * follows from the number of whole records.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/TempDrive.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t Record = phonebook::EntryLayout::RecordBytes;

// A fresh drive C: in a temporary directory, with KAVRO.FON in its root.
class PhoneBookFile : public testing::Test, protected kavro::test::TempDrive {
protected:
    PhoneBookFile() : TempDrive("kavro-fon") { clock.setWallTime({2026, 12, 22, 2}, {12, 0, 0, 0}); }

    fs::path file() const { return dir / "KAVRO.FON"; }

    // A file of n records, record k filled with byte k + 1 (settings byte too).
    void writeRecords(size_t n, size_t extraBytes = 0) {
        // Opening the stream truncates an older file, so this belongs before load(). The stream
        // closes on return, which puts the bytes on disk before the book reads them.
        std::ofstream out(file(), std::ios::binary);
        for (size_t k = 0; k < n; ++k) {
            // The modulo keeps fill values within 1 to 250, so no record looks like a zeroed slot;
            // record 250 starts again at 1.
            std::vector<char> rec(Record, static_cast<char>(k % 250 + 1));
            out.write(rec.data(), static_cast<std::streamsize>(rec.size()));
        }
        std::vector<char> tail(extraBytes, 'x');
        out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    }

    // Reads from disk on each call, so a test sees what the book has written while it still holds
    // the file open.
    std::vector<uint8_t> fileBytes() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static phonebook::PhoneEntry entryFilled(uint8_t value) {
        phonebook::PhoneEntry e;
        e.bytes.fill(value);
        return e;
    }
};

TEST_F(PhoneBookFile, MissingFileIsCreatedEmpty) {
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    EXPECT_EQ(book->count(), 0u);
    EXPECT_TRUE(book->fileOpen());
    EXPECT_TRUE(fs::exists(file()));
    EXPECT_EQ(fs::file_size(file()), 0u);
    EXPECT_TRUE(book->entry(499).empty());
}

// A file cut in the middle of its third record: two whole records exist;
// nothing of the cut one is listed, and its bytes stay in the file.
TEST_F(PhoneBookFile, RecordCutShortIsNotInTheTableButStaysInTheFile) {
    writeRecords(3, 40);
    // Leaves 300 bytes: two records of 105 and 90 bytes of the third.
    fs::resize_file(file(), 2 * 105 + 90);
    const std::vector<uint8_t> before = fileBytes();
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    EXPECT_EQ(book->count(), 2u);
    EXPECT_EQ(book->entry(1).bytes[0], 2);
    EXPECT_EQ(book->entry(2).bytes, phonebook::PhoneEntry{}.bytes);
    EXPECT_TRUE(book->entry(2).empty());
    // Slot 5 is past the count of 2, so this delete must not trim the partial record either.
    book->deleteEntry(5);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PhoneBookFile, SavingSlotNineOfTwoRecordFileWritesZeroSlotsBetween) {
    writeRecords(2);
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    ASSERT_EQ(book->count(), 2u);
    book->storeEntry(9, entryFilled(0x41));
    EXPECT_EQ(book->count(), 10u);
    const std::vector<uint8_t> bytes = fileBytes();
    // Slots 0 to 9 make ten records of 105 bytes; the untouched slots 2 to 8 must be zeros, not
    // leftover data.
    ASSERT_EQ(bytes.size(), 1050u);
    EXPECT_EQ(bytes[Record * 1], 2);
    for (size_t i = Record * 2; i < Record * 9; ++i) {
        ASSERT_EQ(bytes[i], 0) << "offset " << i;
    }
    EXPECT_EQ(bytes[Record * 9], 0x41);
}

TEST_F(PhoneBookFile, DeletingSlotZeroOfFullTable) {
    writeRecords(500);
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    ASSERT_EQ(book->count(), 500u);
    book->deleteEntry(0);
    EXPECT_EQ(book->count(), 499u);
    // Later records move down one slot, so slot 0 now holds what was record 1, filled with 2.
    EXPECT_EQ(book->entry(0).bytes[0], 2);
    EXPECT_EQ(book->entry(498).bytes[0], 499 % 250 + 1);  // the old last record
    EXPECT_TRUE(book->entry(499).empty());
    EXPECT_EQ(book->entry(499), phonebook::PhoneEntry{});
    // 499 records of 105 bytes: the file shrinks with the table.
    EXPECT_EQ(fs::file_size(file()), 52395u);
}

TEST_F(PhoneBookFile, DeleteAtOrBeyondCountChangesNothing) {
    writeRecords(2, 7);
    const std::vector<uint8_t> before = fileBytes();
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    // Slot 2 equals the count, the first index that is out of range; the 7 stray bytes would
    // vanish if the file were cut.
    book->deleteEntry(2);
    book->deleteEntry(499);
    EXPECT_EQ(book->count(), 2u);
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(PhoneBookFile, DeleteCutsBytesBeyondTheTable) {
    writeRecords(2, 30);
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    book->storeEntry(0, entryFilled(9));
    EXPECT_EQ(fs::file_size(file()), 2 * Record + 30);  // a rewrite keeps the tail
    book->deleteEntry(1);
    EXPECT_EQ(fs::file_size(file()), Record);
}

// The expected date bytes count from zero: year since 1980, month and day less one. 31 December
// 1999 is thus 19, 11, 30.
struct StampCase {
    const char* name;
    pc::DosDate today;
    uint16_t totalBefore;
    uint8_t year, month, day;
    uint16_t totalAfter;
};

class PhoneBookStamp : public PhoneBookFile, public testing::WithParamInterface<StampCase> {};

TEST_P(PhoneBookStamp, DateAndTotal) {
    const StampCase& c = GetParam();
    clock.setWallTime(c.today, {20, 0, 0, 0});
    writeRecords(1);
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    book->load("C:\\KAVRO.FON");
    phonebook::PhoneEntry working = book->entry(0);
    // Changed only in the caller's copy, so the stamped total shows that the count goes on from
    // this entry and not from the one in the table.
    working.setTotal(c.totalBefore);
    book->stampCall(0, working);
    const std::vector<uint8_t> bytes = fileBytes();
    ASSERT_EQ(bytes.size(), Record);
    EXPECT_EQ(bytes[92], c.year);
    EXPECT_EQ(bytes[93], c.month);
    EXPECT_EQ(bytes[94], c.day);
    // The total is 16 bits, low byte first, and 65535 wraps to 0.
    EXPECT_EQ(bytes[95] | (bytes[96] << 8), c.totalAfter);
    EXPECT_EQ(book->entry(0), working);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhoneBookStamp,
                         testing::Values(StampCase{"NewYearsEve1999", {1999, 12, 31, 5}, 4, 19, 11, 30, 5},
                                         StampCase{"TotalWraps", {2026, 12, 22, 2}, 65535, 46, 11, 21, 0},
                                         StampCase{"FirstOfJanuary", {1980, 1, 1, 2}, 0, 0, 0, 0, 1}),
                         [](const auto& param) { return std::string(param.param.name); });

// Month and day are stored less one, so an all-zero entry still reads as a valid date.
TEST(PhoneEntry, ZeroDateReadsAsFirstJanuary1980) {
    const phonebook::PhoneEntry e;
    EXPECT_EQ(e.lastCall().year, 1980);
    EXPECT_EQ(e.lastCall().month, 1);
    EXPECT_EQ(e.lastCall().day, 1);
    EXPECT_TRUE(e.empty());
}

TEST_F(PhoneBookFile, UncreatableFileWorksInMemory) {
    auto book = std::make_unique<phonebook::PhoneBook>(*dos);
    // The directory does not exist, so the file cannot be created; storing must still fill the
    // table and raise the count to 4.
    book->load("C:\\NO\\SUCH\\DIR\\KAVRO.FON");
    EXPECT_FALSE(book->fileOpen());
    book->storeEntry(3, entryFilled(7));
    EXPECT_EQ(book->count(), 4u);
    EXPECT_EQ(book->entry(3).bytes[0], 7);
}

}  // namespace
