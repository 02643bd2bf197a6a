/*
 * Checks how platform settings get into a PlatformConfig: load reads a file, parse takes text
 * already in memory, and set applies one section.key=value from the command line. Each hands back
 * an error, or nothing on success, so ASSERT_FALSE on the result means that the call worked.
 * Sections such as window and drives become typed fields, while com1 or modem.home stay raw and
 * are looked up with rawSection and find. A set after a parse on the same object replaces the
 * earlier value.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "pc/PlatformConfig.h"
#include "tests/support/ProgramRun.h"

namespace pc {
namespace {

using kavro::test::TempDir;

TEST(PlatformConfig, ReadsEverySectionAndKeepsRawOnes) {
    TempDir dir;
    // The folder must exist before the load, because a drive that points at a missing directory is
    // refused.
    std::filesystem::create_directories(dir / "bbs");
    const std::string text =
        "# platform settings\n"
        "[drives]\n"
        "D = bbs\n"
        "C = none\n"
        "[window]\n"
        "scale = 3\n"
        "fullscreen = yes\n"
        "nodisplay = headless\n"
        "[sound]\n"
        "enabled = no\n"
        "volume = 60\n"
        "[printer]\n"
        "target = pipe: lpr -P office\n"
        "[memory]\n"
        "conventional = 256\n"
        "xms = off\n"
        "[mouse]\n"
        "installed = no\n"
        "[clock]\n"
        "mode = virtual\n"
        "start = 2026-12-31 23:59:58\n"
        "[COM1]\n"
        "Attach = modem\n"
        "\n"
        "[modem.home]\n"
        "listen = 127.0.0.1:2323\n";
    dir.write("kavro-pc.ini", text);
    PlatformConfig config;
    ASSERT_FALSE(PlatformConfig::load(dir / "kavro-pc.ini", config));
    // One entry is left because "C = none" takes away the C drive that is there by default.
    EXPECT_EQ(config.drives.size(), 1u);
    // The relative path bbs is resolved against the directory of the settings file, not the
    // working directory of the test.
    EXPECT_EQ(config.drives.at('D'), dir / "bbs");
    EXPECT_EQ(config.scale, 3);
    EXPECT_TRUE(config.fullScreen);
    EXPECT_EQ(config.noDisplay, NoDisplay::Headless);
    EXPECT_FALSE(config.sound);
    EXPECT_EQ(config.volumePercent, 60);
    EXPECT_EQ(config.printer.kind, PrinterKind::Pipe);
    // The space after "pipe:" is dropped, but the spaces inside the command are kept.
    EXPECT_EQ(config.printer.target, "lpr -P office");
    EXPECT_EQ(config.conventionalKilobytes, 256u);
    EXPECT_FALSE(config.xms);
    EXPECT_FALSE(config.mouse);
    EXPECT_EQ(config.clockMode, Clock::Mode::Virtual);
    ASSERT_TRUE(config.startTime);
    // The single start value fills two fields, the time of day and the date.
    EXPECT_EQ(config.startTime->hour, 23);
    EXPECT_EQ(config.startDate->year, 2026);

    // Raw names are found in lower case although the file says [COM1] and Attach. The pointers are
    // asserted first, since a null one would crash the test instead of failing it.
    const ConfigSection* com1 = config.rawSection("com1");
    ASSERT_NE(com1, nullptr);
    ASSERT_NE(com1->find("attach"), nullptr);
    EXPECT_EQ(com1->find("attach")->value, "modem");
    EXPECT_EQ(com1->find("attach")->origin.line, 23);
    const ConfigSection* modem = config.rawSection("modem.home");
    ASSERT_NE(modem, nullptr);
    EXPECT_EQ(modem->find("listen")->value, "127.0.0.1:2323");

    // A raw section's owner reports its own errors with file and line.
    const ConfigError error = configError(*com1, *com1->find("attach"), "no such device");
    EXPECT_EQ(error.text(), (dir / "kavro-pc.ini").string() + ":23: com1.attach: no such device");
}

// An absent file is not an error: the load succeeds and the defaults stay.
TEST(PlatformConfig, MissingFileGivesDefaults) {
    TempDir dir;
    PlatformConfig config;
    EXPECT_FALSE(PlatformConfig::load(dir / "kavro-pc.ini", config));
    EXPECT_EQ(config.drives.at('C'), "/");
    // 0 is a default that cannot be given as a number: window.scale=0 is refused, as the accepted
    // numbers are 1 to 8.
    EXPECT_EQ(config.scale, 0);
    EXPECT_TRUE(config.sound);
    EXPECT_EQ(config.printer.kind, PrinterKind::File);
    EXPECT_EQ(config.conventionalKilobytes, 640u);
    EXPECT_TRUE(config.xms);
}

TEST(PlatformConfig, WrongSettingsNameFileLineAndSetting) {
    const struct {
        const char* text;
        int line;
        const char* setting;
        const char* message;
    } cases[] = {
        {"[window]\nscale = 9\n", 2, "window.scale", "must be auto or 1 to 8"},
        {"[window]\nscale = two\n", 2, "window.scale", "must be auto or 1 to 8"},
        {"[window]\nfullscreen = maybe\n", 2, "window.fullscreen", "must be yes or no"},
        {"[window]\ncolour = blue\n", 2, "window.colour", "unknown setting"},
        {"[sound]\nvolume = 101\n", 2, "sound.volume", "must be 0 to 100"},
        {"[memory]\n\nconventional = 1024\n", 3, "memory.conventional", "must be 64 to 640 (KB)"},
        {"[memory]\nconventional = 63\n", 2, "memory.conventional", "must be 64 to 640 (KB)"},
        {"[printer]\ntarget = lpt1\n", 2, "printer.target",
         "must be file:PATH, pipe:COMMAND or none"},
        {"[printer]\ntarget = pipe:\n", 2, "printer.target",
         "must be file:PATH, pipe:COMMAND or none"},
        {"[drives]\nCC = /\n", 2, "drives.cc", "a drive is one letter A to Z (or workdir)"},
        {"[drives]\nE = /no/such/folder/here\n", 2, "drives.e",
         "no such directory: /no/such/folder/here"},
        {"[clock]\nstart = 1979-01-01 00:00\n", 2, "clock.start",
         "must be YYYY-MM-DD HH:MM[:SS] (1980 to 2107)"},
        {"[clock]\nmode = fast\n", 2, "clock.mode", "must be host or virtual"},
        {"# top\n[video]\n", 2, "[video]", "unknown section"},
        {"scale = 2\n", 1, "scale", "setting outside a [section]"},
        {"[window]\nscale\n", 2, "scale", "expected key = value"},
        {"[window\n", 1, "[window", "a section name must look like [name]"},
        {"[com5]\nattach = modem\n", 1, "[com5]", "unknown section"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PlatformConfig config;
        // The path only labels the error here; the settings come from the text.
        const auto error = config.parse(c.text, "/etc/kavro-pc.ini");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->origin.line, c.line);
        EXPECT_EQ(error->setting, c.setting);
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(error->text(), "/etc/kavro-pc.ini:" + std::to_string(c.line) + ": " + c.setting +
                                     ": " + c.message);
    }
}

TEST(PlatformConfig, OnlyARegularFileOfShortLinesIsRead) {
    TempDir dir;
    // Opening a FIFO that has no writer normally blocks, so a loader that did not look at the file
    // type first could hang here.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directories(dir / "folder.ini");
    // One line of a gigabyte (a sparse file): reading stops at the limit.
    { std::ofstream(dir / "huge.ini", std::ios::binary) << "[window]\n"; }
    std::filesystem::resize_file(dir / "huge.ini", 1ULL << 30);
    const struct {
        std::filesystem::path path;
        int line;
        const char* setting;
        const char* message;
    } cases[] = {
        {"/dev/zero", 0, "file", "is not a regular file"},
        {dir / "fifo.ini", 0, "file", "is not a regular file"},
        {dir / "folder.ini", 0, "file", "is not a regular file"},
        {dir / "huge.ini", 2, "line", "longer than 4096 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        PlatformConfig config;
        const auto error = PlatformConfig::load(c.path, config);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->origin.line, c.line);
        EXPECT_EQ(error->setting, c.setting);
        EXPECT_EQ(error->message, c.message);
    }
}

// Escape sequences in the input must not reach the terminal that prints the error: ESC [2J would
// clear its screen. Bytes 1Bh, FFh and 01h come out as \x1B, \xFF and \x01, and printable
// characters stay as they are.
TEST(PlatformConfig, BytesOfADamagedFileAreShownEscaped) {
    PlatformConfig config;
    const auto error = config.parse("[\x1b[2J\xff\x01\n", "/etc/kavro-pc.ini");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(),
              "/etc/kavro-pc.ini:1: [\\x1B[2J\\xFF\\x01: a section name must look like [name]");
}

TEST(PlatformConfig, OverridesWinAndPointDrivesAtTemporaryDirectories) {
    TempDir dir;
    PlatformConfig config;
    // Gives the overrides something to replace: scale goes from 2 to 4 and com2.attach from none
    // to a tty.
    ASSERT_FALSE(config.parse("[window]\nscale = 2\n[com2]\nattach = none\n", "/x/kavro-pc.ini"));
    ASSERT_FALSE(config.set("window.scale=4"));
    ASSERT_FALSE(config.set("drives.C=" + dir.path().string()));
    ASSERT_FALSE(config.set("com2.attach=tty:/dev/ttyS0"));
    // Section names may contain a dot, so the key is what follows the last dot before the equals
    // sign: ring in section modem.work. The section need not exist beforehand.
    ASSERT_FALSE(config.set("modem.work.ring=2"));
    EXPECT_EQ(config.scale, 4);
    EXPECT_EQ(config.drives.at('C'), dir.path());
    EXPECT_EQ(config.rawSection("com2")->find("attach")->value, "tty:/dev/ttyS0");
    EXPECT_EQ(config.rawSection("modem.work")->find("ring")->value, "2");

    // An override has no file or line, so its error names the command line option instead.
    const auto error = config.set("window.scale=0");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "command line: --pc-set window.scale: must be auto or 1 to 8");
    // Without a dot there is no section to put the key in, so the form itself is refused.
    const auto malformed = config.set("scale=2");
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->message, "expected section.key=value");
}

}  // namespace
}  // namespace pc
