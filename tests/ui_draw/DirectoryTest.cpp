// Remembering and changing the current drive and directory on a real DOS
// layer over temporary host directories.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "pc/Clock.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "ui/TextUtil.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary host tree, mounted as drives C and D of a DOS layer, and
// removes it afterwards. Tests move around with change, which passes raw bytes and a length to
// changeToDirectory, and read the result back through where, which asks the DOS layer itself.
// DirectoryKeeper is tested the same way, by moving elsewhere between its save and its restore.
class Directories : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kavro-dir-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer;
        // pattern then holds the real path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "c" / "LOGS" / "OLD");
        fs::create_directories(m_root / "c" / "DL");
        fs::create_directories(m_root / "d" / "FILES");
        pc::Dos::Options options;
        options.drives = {{'C', m_root / "c"}, {'D', m_root / "d"}};
        options.workingDirectory = m_root / "c";
        m_dos = std::make_unique<pc::Dos>(options, m_cpu, m_clock);
    }
    void TearDown() override {
        // The DOS layer goes first, before the directories it works on are deleted.
        m_dos.reset();
        // With an error code remove_all reports failure instead of throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    void change(const std::string& text) {
        changeToDirectory(*m_dos, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    std::string where() const {
        const char drive = m_dos->currentDrive();
        const auto dir = m_dos->currentDirectory(drive);
        // A root directory comes back as an empty string, which gives "C:\". A failed query shows
        // as "?".
        return std::string(1, drive) + ":\\" + (dir.ok() ? *dir : std::string("?"));
    }

    fs::path m_root;
    pc::Cpu m_cpu;
    pc::Clock m_clock{pc::Clock::Mode::Virtual};
    std::unique_ptr<pc::Dos> m_dos;
};

TEST_F(Directories, ChangeTable) {
    const struct {
        // The NUL case gives its length, 9, for five characters and four NULs; built from a plain
        // literal, the string would end at the first NUL.
        std::string text;
        std::string want;
    } cases[] = {
        {"C:\\LOGS", "C:\\LOGS"},
        {"C:\\LOGS\\OLD     ", "C:\\LOGS\\OLD"},
        {std::string("C:\\DL\0\0\0\0", 9), "C:\\DL"},
        {"D:\\FILES", "D:\\FILES"},
        {"\\DL", "D:\\"},           // no drive: stays on D, which has no DL
        {"C:\\NOWHERE", "C:\\"},  // a missing directory leaves the drive selected
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(m_dos->selectDrive('C').ok());
        ASSERT_TRUE(m_dos->changeDirectory("C:\\").ok());
        // The D:\FILES case leaves drive D in that directory. Without this reset the \DL case,
        // whose change fails, would end in D:\FILES instead of the root.
        ASSERT_TRUE(m_dos->changeDirectory("D:\\").ok());
        if (c.text == "\\DL") {
            ASSERT_TRUE(m_dos->selectDrive('D').ok());
        }
        change(c.text);
        EXPECT_EQ(where(), c.want) << c.text;
    }
}

TEST_F(Directories, LowerCaseDriveLetterDoesNotSelectTheDrive) {
    change("d:\\FILES");
    EXPECT_EQ(m_dos->currentDrive(), 'C');
}

TEST_F(Directories, OverlongTextIsCutAt79Bytes) {
    // 79 bytes name C:\LOGS; whatever follows is not part of the path.
    std::string text = "C:\\LOGS" + std::string(72, ' ') + "\\OLD";
    // "C:\LOGS" is 7 bytes and the blanks are 72, so "\OLD" begins just past the limit.
    // C:\LOGS\OLD exists, so reading further could not pass unnoticed as a missing directory.
    change(text);
    EXPECT_EQ(where(), "C:\\LOGS");
}

TEST_F(Directories, SaveAndRestore) {
    change("C:\\LOGS\\OLD");
    DirectoryKeeper keeper;
    keeper.saveCurrentDirectory(*m_dos);
    change("D:\\FILES");
    // Had this move failed, the restore below would prove nothing.
    ASSERT_EQ(where(), "D:\\FILES");
    keeper.restoreCurrentDirectory(*m_dos);
    EXPECT_EQ(where(), "C:\\LOGS\\OLD");

    // A root directory restores as the root.
    change("D:\\");
    // The keeper is used again: this save has to replace the earlier C:\LOGS\OLD.
    keeper.saveCurrentDirectory(*m_dos);
    change("C:\\DL");
    keeper.restoreCurrentDirectory(*m_dos);
    EXPECT_EQ(where(), "D:\\");
}

}  // namespace
}  // namespace ui
