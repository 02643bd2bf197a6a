/*
 * Runs host programs as children of a headless Machine and checks the DOS status, the return code
 * and the text screen they leave. A test passes a command tail to shell(), which executes the
 * interpreter named by COMSPEC and comes back when the child has ended. Interactive tests must
 * therefore queue their key presses with runScript() before calling shell(). Screen contents are
 * read back by rendering the VGA into a frame and recognising the text in it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/ScreenCapture.h"
#include "pc/Script.h"
#include "pc/detail/ProgramEnd.h"
#include "pc/host/HeadlessHost.h"
#include "tests/support/ProgramRun.h"

namespace pc {
namespace {

using kavro::test::TempDir;

// Builds a DOS command tail: a length byte, the text, and a carriage return that the length leaves
// out. "/Ctrue" becomes 06h, its six characters and 0Dh. The length must fit in one byte.
std::vector<uint8_t> tail(const std::string& text) {
    const std::string dos = std::string(1, static_cast<char>(text.size())) + text + "\r";
    return {dos.begin(), dos.end()};
}

// A headless machine whose drive C: is a fresh directory, with /bin/sh as
// the command interpreter and its plain "$ " prompt.
class ChildTest : public ::testing::Test {
protected:
    // The environment is set before the machine is created and before a child can inherit it. ENV
    // is cleared because an interactive sh reads the file it names, which could change the prompt
    // the scripts wait for.
    ChildTest() {
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv("PS1", "$ ", 1);
        ::unsetenv("ENV");
        PlatformConfig config;
        config.drives = {{'C', m_dir.path()}};
        config.workingDirectory = m_dir.path();
        config.programDirectory = m_dir.path();
        machine = Machine::create(config, HeadlessHost::create());
    }

    const std::filesystem::path& dir() const { return m_dir.path(); }
    std::string comspec() const { return machine->dos().environment("COMSPEC"); }

    // A script that fails or reaches its exit step surfaces as a ProgramEnd exception. It is
    // turned into a test failure and an error status, so the caller's check of ok() fails too.
    DosStatus shell(const std::string& tailText) {
        try {
            return machine->execute(comspec(), tail(tailText));
        } catch (const detail::ProgramEnd&) {
            ADD_FAILURE() << "the script failed or ended";
            return DosStatus{DosError::GeneralFailure};
        }
    }

    // Steps that run while the child does; the final exit step stays
    // pending once the child has ended.
    void runScript(const std::string& text) {
        // The text must end with a newline, or the appended exit step would run into its last
        // line.
        Script script;
        const auto error =
            Script::parse(text + "exit 0 timeout 60s\n", dir() / "run.script", script);
        // ASSERT returns from this helper only. The calling test goes on, without a script.
        ASSERT_FALSE(error) << error->text();
        machine->runScript(std::make_unique<ScriptRunner>(std::move(script)));
    }

    // The 25 text rows as the screen shows them.
    std::vector<std::string> screen() {
        auto frame = std::make_unique<IndexedFrame>();
        machine->vga().render(*frame, false);
        std::vector<std::string> rows;
        for (int row = 0; row < TextRows; ++row) {
            std::string text = readText(*frame, 40 + 16 * row, 0, TextColumns);
            // On a blank row find_last_not_of gives npos, which plus 1 wraps to 0, so the whole
            // row is erased.
            text.erase(text.find_last_not_of(' ') + 1);
            rows.push_back(text);
        }
        return rows;
    }

    // The text has to fit on one row; a match that wraps at column 80 is not found.
    bool screenShows(const std::string& text) {
        for (const std::string& row : screen()) {
            if (row.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string screenText() {
        std::string all;
        for (const std::string& row : screen()) {
            all += row + "\n";
        }
        return all;
    }

    std::unique_ptr<Machine> machine;

private:
    TempDir m_dir;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the mode is set.
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// The mode bits separate two of the cases: plain.txt is not executable and gives AccessDenied,
// while junk.exe is executable but in no known format and gives InvalidFormat.
TEST_F(ChildTest, ProgramsThatCannotStartFailWithTheDosError) {
    writeFile(dir() / "plain.txt", "not a program\n", 0644);
    writeFile(dir() / "junk.exe", std::string("\x01\x02\x03\x04 garbage", 12), 0755);
    std::filesystem::create_directory(dir() / "sub");
    struct Case {
        const char* program;
        DosError error;
    };
    const std::vector<Case> cases = {
        {"C:\\NOPE.EXE", DosError::FileNotFound},  {"C:\\NODIR\\NOPE.EXE", DosError::PathNotFound},
        {"C:\\PLAIN.TXT", DosError::AccessDenied}, {"C:\\SUB", DosError::AccessDenied},
        {"C:\\JUNK.EXE", DosError::InvalidFormat}, {"Q:\\X.EXE", DosError::InvalidDrive},
    };
    for (const Case& c : cases) {
        const DosStatus status = machine->execute(c.program, tail(""));
        EXPECT_EQ(status.error, c.error) << c.program;
        EXPECT_EQ(machine->dos().lastError(), c.error) << c.program;
    }
    // A program that never started leaves no return code behind.
    EXPECT_EQ(machine->takeReturnCode(), 0);
}

// The high byte tells how the child ended, 0 for an exit and 1 for a signal, and the low byte
// holds the status or the signal number. Status 300 is 12Ch, of which 2Ch remains; signal 15 gives
// 010Fh. In the kill rows $$ is the shell's own process id.
TEST_F(ChildTest, ReturnCodeComesBackThroughFunction4Dh) {
    struct Case {
        const char* command;
        uint16_t returnCode;
    };
    const std::vector<Case> cases = {
        {"/Ctrue", 0x0000},          {"/Cexit 3", 0x0003},
        {"/C exit 300", 0x002C},      // the low byte of the exit status
        {"/Ckill -9 $$", 0x0109},     // ended by signal 9
        {"/Ckill -TERM $$", 0x010F},  // and by signal 15
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(shell(c.command).ok()) << c.command;
        EXPECT_EQ(machine->takeReturnCode(), c.returnCode) << c.command;
        // Taking the code clears it, so a second read gives 0.
        EXPECT_EQ(machine->takeReturnCode(), 0) << "read twice: " << c.command;
    }
}

TEST_F(ChildTest, CommandRunsInTheDosDirectoryWithTheProgramsEnvironment) {
    std::filesystem::create_directory(dir() / "Up");
    // The DOS name \UP finds the host folder Up, and pwd in the child must print that host folder.
    ASSERT_TRUE(machine->dos().changeDirectory("\\UP").ok());
    ASSERT_TRUE(shell("/Cpwd >&2; echo \"comspec=$COMSPEC\" >&2").ok());
    EXPECT_TRUE(screenShows((dir() / "Up").string())) << screenText();
    EXPECT_TRUE(screenShows("comspec=/bin/sh")) << screenText();
    EXPECT_EQ(machine->vga().mode(), VideoMode::Text80x25);
}

TEST_F(ChildTest, CommandWithoutALineShowsItsOutputAndReadsNothing) {
    // read meets the end of input at once instead of waiting for a key, so x stays empty and its
    // status is 1.
    ASSERT_TRUE(shell("/Cread x; echo \"got [$x] $?\"").ok());
    EXPECT_TRUE(screenShows("got [] 1")) << screenText();
}

// 4 MB on standard error: the pipe is kept drained, so the child ends.
TEST_F(ChildTest, ChildFloodingStandardErrorEnds) {
    ASSERT_TRUE(
        shell("/Chead -c 4000000 /dev/zero | tr '\\0' x >&2; echo; echo END >&2; exit 7").ok());
    EXPECT_EQ(machine->takeReturnCode(), 7);
    EXPECT_TRUE(screenShows("END")) << screenText();
}

TEST_F(ChildTest, InteractiveShellReadsTheWindowsKeysAndPrintsOnTheConsole) {
    machine->setVideoMode(VideoMode::Text80x25);
    // The string ends at the '$', as with DOS function 09h. The 38 characters before it put the
    // shell's first prompt at column 38 of row 0, where the script waits for it.
    machine->displayString("Type \"EXIT\" to return to KavroTerm ...$ never shown");
    // The last waittext looks at row 5: row 2 holds the cat command, row 3 the echoed keys, row 4
    // cat's output, and row 5 the prompt that returns after Ctrl-D.
    runScript(
        "waittext 40 38 \"$ \"\n"
        "type \"echo hi\\r\"\n"
        "waittext 56 0 \"hi\"\n"
        "screenshot shell.png\n"
        "type \"cat -v\\r\"\n"
        "key Up End F5 Alt-X Enter Ctrl-D\n"
        "waittext 120 0 \"$ \"\n"
        "type \"exit 4\\r\"\n");
    ASSERT_TRUE(shell("").ok());
    EXPECT_EQ(machine->takeReturnCode(), 4);

    // The picture was taken while the shell was still running, so it shows that output reaches the
    // screen before the child ends.
    IndexedFrame shot{};
    ASSERT_TRUE(loadPng(dir() / "shell.png", shot));
    EXPECT_EQ(readText(shot, 40, 0, 38), "Type \"EXIT\" to return to KavroTerm ...");
    EXPECT_EQ(readText(shot, 40, 38, 9), "$ echo hi");
    EXPECT_EQ(readText(shot, 56, 0, 2), "hi");
    // The cursor keys reached cat as the sequences a terminal sends.
    EXPECT_TRUE(screenShows("^[[A^[[F^[[15~^[x")) << screenText();
}

TEST_F(ChildTest, ClosingTheWindowWaitsForTheChildThenGivesAltX) {
    runScript(
        "waittext 40 0 \"$ \"\n"
        "close\n"
        "type \"echo still here\\r\"\n"
        "waittext 56 0 \"still here\"\n"
        "type \"exit\\r\"\n");
    ASSERT_TRUE(shell("").ok());
    EXPECT_EQ(machine->takeReturnCode(), 0);  // not killed
    // The close request was held back while the child ran and now arrives as one Alt-X key,
    // character 0 with scan code 2Dh.
    const auto key = machine->keyboard().take();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, (KeyEntry{0x00, 0x2D}));
    EXPECT_FALSE(machine->keyboard().take());
}

}  // namespace
}  // namespace pc
