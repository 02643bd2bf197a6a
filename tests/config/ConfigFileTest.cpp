// KAVRO.INI on a real drive: missing, short, long and damaged files, and
// the save that writes the record back byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/ConfigRecord.h"
#include "config/ProgramFiles.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "tests/support/TempDrive.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// Each test plants or saves KAVRO.INI on a temporary drive and compares its raw bytes with a
// ConfigRecord in memory. The helpers use the host's streams while loadConfig and saveConfig go
// through the DOS layer, so a mistake made alike in loading and saving still shows. A load lays
// the file's bytes over a record that already holds the built-in values, and damaged fields are
// then replaced in memory.
struct ConfigFileFixture : ::testing::Test, kavro::test::TempDrive {
    // Set in the body, because dos belongs to the TempDrive base, which is complete by then.
    ConfigFileFixture() : TempDrive("kavro-config") { path = programFilePath(*dos, ConfigFileName); }

    void writeFile(const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are on the drive
        // before a test loads them.
        std::ofstream(dir / "KAVRO.INI", std::ios::binary) << bytes;
    }
    std::string readFile() {
        std::ifstream in(dir / "KAVRO.INI", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::string imageOf(const ConfigRecord& r) { return {r.bytes().begin(), r.bytes().end()}; }

    std::string path;
};

TEST_F(ConfigFileFixture, MissingFileKeepsBuiltInAndCreatesNothing) {
    ConfigRecord record;
    EXPECT_EQ(loadConfig(*dos, path, record), 0);
    EXPECT_EQ(record, ConfigRecord{});
    EXPECT_FALSE(fs::exists(dir / "KAVRO.INI"));
}

TEST_F(ConfigFileFixture, PathLivesBesideTheProgram) {
    // Ten characters are the backslash and the nine of KAVRO.INI, so a longer name with the same
    // ending fails.
    EXPECT_EQ(path.substr(path.size() - 10), "\\KAVRO.INI");
    ConfigRecord record;
    ASSERT_TRUE(saveConfig(*dos, path, record));
    EXPECT_TRUE(fs::exists(dir / "KAVRO.INI"));
}

TEST_F(ConfigFileFixture, ShortFileReplacesOnlyItsStart) {
    writeFile("ATZ^M");
    ConfigRecord record;
    EXPECT_EQ(loadConfig(*dos, path, record), 5);
    std::string expected = imageOf(ConfigRecord{});
    // Caret and M are two plain characters, so five bytes replace five and the image keeps its
    // 740.
    expected.replace(0, 5, "ATZ^M");
    EXPECT_EQ(imageOf(record), expected);
}

TEST_F(ConfigFileFixture, LongFileReadsOnlyTheRecord) {
    std::string image = imageOf(ConfigRecord{});
    // 9 differs from the built-in 3, which proves that the byte came from the file.
    image[0x079] = 9;
    writeFile(image + "trailing bytes not ours");
    ConfigRecord record;
    EXPECT_EQ(loadConfig(*dos, path, record), 740);
    EXPECT_EQ(record.option(Field::BaudRate), 9);
}

TEST_F(ConfigFileFixture, SaveAndLoadReproduceTheRecordWithReservedBytes) {
    ConfigRecord record;
    for (uint16_t i = 0; i < 8; ++i) {
        // A0 to A7 occur nowhere in the built-in image, so a save that refilled reserved bytes
        // with defaults would be caught.
        record.bytes()[Field::Reserved1.offset + i] = static_cast<uint8_t>(0xA0 + i);
    }
    record.bytes()[Field::Reserved4.offset] = 0x55;
    record.setOption(Field::LocalEcho, OptionOn);
    ASSERT_TRUE(saveConfig(*dos, path, record));
    EXPECT_EQ(readFile(), imageOf(record));
    ConfigRecord again;
    (void)loadConfig(*dos, path, again);
    EXPECT_EQ(again, record);
    // Saving over a longer file truncates it.
    writeFile(imageOf(record) + "extra");
    ASSERT_TRUE(saveConfig(*dos, path, record));
    EXPECT_EQ(readFile().size(), ConfigRecordSize);
}

TEST_F(ConfigFileFixture, DamagedFileIsRepairedInMemoryOnly) {
    std::string image = imageOf(ConfigRecord{});
    image[0x078] = 0x17;  // COM port
    image[0x1A8] = 0x00;  // IRQ of COM1
    writeFile(image);
    ConfigRecord record;
    (void)loadConfig(*dos, path, record);
    EXPECT_EQ(record.option(Field::ComPort), 1);
    EXPECT_EQ(record.irq(0), 4);
    EXPECT_EQ(readFile(), image);  // untouched until the user saves
}

TEST_F(ConfigFileFixture, ReadOnlyFileSystemStillLoads) {
    ConfigRecord stored;
    stored.setOption(Field::BaudRate, 9);
    writeFile(imageOf(stored));
    // The count of 100 keeps the fault armed throughout the load, which must not depend on
    // writing.
    dos->injectFault(dir / "KAVRO.INI", pc::InjectedFault::ReadOnlyFileSystem, 100);
    ConfigRecord record;
    EXPECT_EQ(loadConfig(*dos, path, record), 740);
    EXPECT_EQ(record, stored);
}

TEST_F(ConfigFileFixture, PortAddressesComeBackAsStored) {
    // 02F9 and 0000 as typed on the General page, 00F8 from a damaged file.
    ConfigRecord record;
    record.setPortAddress(0, 0x02F9);
    record.setPortAddress(1, 0x0000);
    // 00F8 is the built-in 03F8 with its high byte lost.
    record.setPortAddress(2, 0x00F8);
    ASSERT_TRUE(saveConfig(*dos, path, record));
    ConfigRecord again;
    (void)loadConfig(*dos, path, again);
    EXPECT_EQ(again.portAddress(0), 0x02F9);
    EXPECT_EQ(again.portAddress(1), 0x0000);
    EXPECT_EQ(again.portAddress(2), 0x00F8);
    EXPECT_EQ(again, record);
}

}  // namespace
}  // namespace config
