// Saving KAVRO.INI, KAVRO.KEY and KAVRO.FON on a drive that cannot take the
// new file (full disk, read-only file system, read-only file): the old file
// stays byte for byte, nothing is left beside it, and the failure is
// reported as a full disk or as a failed save.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "config/ConfigRecord.h"
#include "config/Macros.h"
#include "phonebook/PhoneBook.h"
#include "tests/support/TempDrive.h"

namespace config {
namespace {

namespace fs = std::filesystem;

enum class Kind : uint8_t { Settings, Macros, PhoneBook };
enum class Obstacle : uint8_t { None, FullDisk, ReadOnlyFileSystem, ReadOnlyFile };

struct SaveCase {
    const char* name;
    Kind kind;
    Obstacle obstacle;
    std::optional<SaveFailure> reported;  // nullopt: saved
};

const char* fileName(Kind kind) {
    switch (kind) {
        case Kind::Settings:
            return "KAVRO.INI";
        case Kind::Macros:
            return "KAVRO.KEY";
        case Kind::PhoneBook:
            return "KAVRO.FON";
    }
    return "";
}

class SaveOnDrive : public ::testing::TestWithParam<SaveCase>, protected kavro::test::TempDrive {
protected:
    SaveOnDrive() : TempDrive("kavro-save") {}

    std::string read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_P(SaveOnDrive, OldFileStaysUnlessTheNewOneIsComplete) {
    const SaveCase& c = GetParam();
    const fs::path file = dir / fileName(c.kind);
    const std::string dosPath = std::string("C:\\") + fileName(c.kind);
    // An old file of 210 bytes (two phone book records).
    const std::string old(210, '\x01');
    std::ofstream(file, std::ios::binary) << old;

    std::optional<SaveResult> failure;
    std::function<SaveResult()> save;
    ConfigRecord record;
    Macros macros;
    macros.all()[0].fill('M');
    phonebook::PhoneBook book(*dos);
    switch (c.kind) {
        case Kind::Settings:
            save = [&] { return saveConfig(*dos, dosPath, record); };
            break;
        case Kind::Macros:
            save = [&] { return macros.saveMacros(*dos, dosPath); };
            break;
        case Kind::PhoneBook:
            book.load(dosPath);
            ASSERT_EQ(book.count(), 2u);
            book.setSaveFailed([&](const SaveResult& r) { failure = r; });
            save = [&] {
                phonebook::PhoneEntry entry;
                entry.bytes.fill(0x41);
                book.storeEntry(39, entry);  // entry 40
                return failure.value_or(SaveResult{});
            };
            break;
    }
    switch (c.obstacle) {
        case Obstacle::None:
            break;
        case Obstacle::FullDisk:
            // The new file is created, then the disk is full.
            dos->injectFault(dir, pc::InjectedFault::DiskFull, 1, 1);
            break;
        case Obstacle::ReadOnlyFileSystem:
            dos->injectFault(dir, pc::InjectedFault::ReadOnlyFileSystem, 100);
            break;
        case Obstacle::ReadOnlyFile:
            ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
            break;
    }
    const SaveResult result = save();
    dos->injectFault(dir, pc::InjectedFault::DiskFull, 0);

    if (!c.reported) {
        EXPECT_TRUE(result.ok());
        EXPECT_NE(read(file), old);
        if (c.kind == Kind::PhoneBook) {
            EXPECT_EQ(fs::file_size(file), 40u * 105u);
        }
    } else {
        EXPECT_EQ(result.failure, *c.reported);
        EXPECT_EQ(read(file), old);
        if (c.kind == Kind::PhoneBook) {
            // The table keeps the entry; the file stays open.
            EXPECT_EQ(book.count(), 40u);
            EXPECT_TRUE(book.fileOpen());
        }
    }
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveOnDrive,
    ::testing::Values(
        SaveCase{"SettingsSaved", Kind::Settings, Obstacle::None, std::nullopt},
        SaveCase{"SettingsDiskFull", Kind::Settings, Obstacle::FullDisk, SaveFailure::DiskFull},
        SaveCase{"SettingsReadOnlyMount", Kind::Settings, Obstacle::ReadOnlyFileSystem,
                 SaveFailure::Failed},
        SaveCase{"SettingsReadOnlyFile", Kind::Settings, Obstacle::ReadOnlyFile,
                 SaveFailure::Failed},
        SaveCase{"MacrosSaved", Kind::Macros, Obstacle::None, std::nullopt},
        SaveCase{"MacrosDiskFull", Kind::Macros, Obstacle::FullDisk, SaveFailure::DiskFull},
        SaveCase{"MacrosReadOnlyMount", Kind::Macros, Obstacle::ReadOnlyFileSystem,
                 SaveFailure::Failed},
        SaveCase{"MacrosReadOnlyFile", Kind::Macros, Obstacle::ReadOnlyFile, SaveFailure::Failed},
        SaveCase{"PhoneBookSaved", Kind::PhoneBook, Obstacle::None, std::nullopt},
        SaveCase{"PhoneBookDiskFull", Kind::PhoneBook, Obstacle::FullDisk, SaveFailure::DiskFull},
        SaveCase{"PhoneBookReadOnlyMount", Kind::PhoneBook, Obstacle::ReadOnlyFileSystem,
                 SaveFailure::Failed},
        SaveCase{"PhoneBookReadOnlyFile", Kind::PhoneBook, Obstacle::ReadOnlyFile,
                 SaveFailure::Failed}),
    [](const auto& p) { return std::string(p.param.name); });

// The phone book's handle follows each new file: later changes, the cut
// record kept past the table and the truncation of a deletion all work on it.
TEST(PhoneBookStore, KeepsWorkingOnTheFileNowInPlace) {
    kavro::test::TempDrive drive("kavro-fon-store");
    const fs::path file = drive.dir / "KAVRO.FON";
    std::ofstream(file, std::ios::binary) << std::string(105, '\x02') << "cut";
    phonebook::PhoneBook book(*drive.dos);
    book.load("C:\\KAVRO.FON");
    ASSERT_EQ(book.count(), 1u);
    phonebook::PhoneEntry entry;
    entry.bytes.fill(0x43);
    book.storeEntry(1, entry);
    book.storeEntry(2, entry);
    EXPECT_EQ(fs::file_size(file), 3u * 105u);
    book.deleteEntry(2);
    EXPECT_EQ(fs::file_size(file), 2u * 105u);
    EXPECT_TRUE(book.fileOpen());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, std::string(105, '\x02') + std::string(105, 'C'));
}

}  // namespace
}  // namespace config
