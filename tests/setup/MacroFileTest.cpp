// KAVRO.KEY: reading the tolerant line forms, writing the exact one, and the
// round trip through a real drive, full 256-character macros included.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Macros.h"
#include "config/ProgramFiles.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "tests/support/TempDrive.h"

namespace config {
namespace {

namespace fs = std::filesystem;

std::basic_string<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The macro's text without its trailing blanks.
std::string textOf(const MacroSet& macros, size_t k) {
    std::string s(macros[k].begin(), macros[k].end());
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

struct ParseCase {
    const char* name;
    std::string file;
    std::array<std::string, MacroCount> expected;
};

TEST(MacroFile, ParsesEveryLineForm) {
    const std::string full(256, 'Q');
    const ParseCase cases[] = {
        {"crlf", "ATZ^M\r\nATH~ATZ^M\r\n\r\nX\r\n", {"ATZ^M", "ATH~ATZ^M", "", "X"}},
        {"lf only", "A\nB\nC\n", {"A", "B", "C"}},
        {"cr only", "A\rB\r", {"A", "B"}},
        // Two line ends of any kind in a row end one line.
        {"lf cr pair", "A\n\rB\n\rC", {"A", "B", "C"}},
        // A third line end makes an empty macro.
        {"three ends", "A\r\n\nB", {"A", "", "B"}},
        {"no final newline", "ATDT123", {"ATDT123"}},
        {"full line", full + "\r\nNEXT\r\n", {full, "NEXT"}},
        // 256 characters fill a macro; the rest runs on into the next one.
        {"long line", full + "TAIL\r\n", {full, "TAIL"}},
        {"empty file", "", {}},
    };
    for (const ParseCase& c : cases) {
        MacroSet macros = blankMacros();
        parseMacroFile(bytesOf(c.file), macros);
        for (size_t k = 0; k < MacroCount; ++k) {
            EXPECT_EQ(textOf(macros, k), c.expected[k]) << c.name << " F" << k + 1;
            // What the file did not reach reads as blanks, never NULs.
            EXPECT_EQ(std::count(macros[k].begin(), macros[k].end(), 0), 0) << c.name << " F" << k + 1;
        }
    }
}

TEST(MacroFile, WritesTenLinesWithoutTrailingBlanks) {
    MacroSet macros = blankMacros();
    const std::string first = "ATZ^M   ";
    std::copy(first.begin(), first.end(), macros[0].begin());
    const std::string second = "  lead";
    std::copy(second.begin(), second.end(), macros[1].begin());
    macros[9].fill('Z');
    const auto out = formatMacroFile(macros);
    const std::string expected = "ATZ^M\r\n  lead\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + std::string(256, 'Z') + "\r\n";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

struct MacroDrive : ::testing::Test, kavro::test::TempDrive {
    MacroDrive() : TempDrive("kavro-macros") { path = programFilePath(*dos, MacroFileName); }
    std::string readFile() const {
        std::ifstream in(dir / "KAVRO.KEY", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string path;
};

TEST_F(MacroDrive, MissingFileKeepsBlankMacros) {
    Macros macros;
    macros.loadMacros(*dos, path);
    EXPECT_EQ(macros.all(), blankMacros());
    EXPECT_FALSE(fs::exists(dir / "KAVRO.KEY"));
}

TEST_F(MacroDrive, SavedMacrosReadBackIdentically) {
    Macros saved;
    std::string full;
    for (int i = 0; i < 256; ++i) full.push_back(static_cast<char>('!' + i % 90));
    std::copy(full.begin(), full.end(), saved.all()[0].begin());
    const std::string hangup = "ATH~ATZ^M";
    std::copy(hangup.begin(), hangup.end(), saved.all()[3].begin());
    ASSERT_TRUE(saved.saveMacros(*dos, path));
    EXPECT_EQ(readFile(), full + "\r\n\r\n\r\nATH~ATZ^M\r\n\r\n\r\n\r\n\r\n\r\n\r\n");

    Macros loaded;
    loaded.loadMacros(*dos, path);
    EXPECT_EQ(loaded.all(), saved.all());
    // Saving again writes the same file.
    ASSERT_TRUE(loaded.saveMacros(*dos, path));
    EXPECT_EQ(readFile(), full + "\r\n\r\n\r\nATH~ATZ^M\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(MacroDrive, ShortFileLeavesTheRestEmpty) {
    std::ofstream(dir / "KAVRO.KEY", std::ios::binary) << "ONE\r\nTWO\r\n";
    Macros macros;
    macros.loadMacros(*dos, path);
    EXPECT_EQ(textOf(macros.all(), 0), "ONE");
    EXPECT_EQ(textOf(macros.all(), 1), "TWO");
    for (size_t k = 2; k < MacroCount; ++k) {
        EXPECT_EQ(textOf(macros.all(), k), "") << k;
    }
    // Written back as ten lines, the missing ones empty.
    ASSERT_TRUE(macros.saveMacros(*dos, path));
    EXPECT_EQ(readFile(), "ONE\r\nTWO\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(MacroDrive, ReadOnlyFileSystemStillLoads) {
    std::ofstream(dir / "KAVRO.KEY", std::ios::binary) << "ATZ^M\r\nATH\r\n";
    dos->injectFault(dir / "KAVRO.KEY", pc::InjectedFault::ReadOnlyFileSystem, 100);
    Macros macros;
    macros.loadMacros(*dos, path);
    EXPECT_EQ(textOf(macros.all(), 0), "ATZ^M");
    EXPECT_EQ(textOf(macros.all(), 1), "ATH");
}

TEST_F(MacroDrive, UnwritableFileKeepsMacrosInMemory) {
    fs::create_directory(dir / "KAVRO.KEY");  // a directory cannot be created as a file
    Macros macros;
    macros.all()[0][0] = 'X';
    EXPECT_FALSE(macros.saveMacros(*dos, path));
    EXPECT_EQ(macros.all()[0][0], 'X');
}

}  // namespace
}  // namespace config
