// External protocol commands: the template's placeholders, the cut at the
// 80-character buffer, the interpreter's tail, and names a remote could send
// run through a real sh -c in a temporary folder, where they must stay one
// word and start no second command.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/ExternalCommand.h"

namespace {

using transfer::commandTail;
using transfer::CommandValues;
using transfer::expandCommand;

// A template as the settings hold it: 40 characters, blank padded.
std::vector<uint8_t> field(std::string_view text) {
    // The text may be at most 40 characters, the size of the buffer it is copied into.
    std::vector<uint8_t> bytes(40, ' ');
    std::copy(text.begin(), text.end(), bytes.begin());
    return bytes;
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

struct ExpandCase {
    const char* name;
    std::string commandTemplate;
    // Port, speed index, directory and file, in that order. Index 1 gives 300, 6 gives 19200 and 9
    // gives 115200.
    CommandValues values;
    std::string expanded;  // without the template's trailing blanks
};

class Expand : public testing::TestWithParam<ExpandCase> {};

TEST_P(Expand, FillsThePlaceholders) {
    const ExpandCase& c = GetParam();
    const std::string out = expandCommand(field(c.commandTemplate), c.values);
    EXPECT_LE(out.size(), 80u);
    EXPECT_EQ(trimmed(out), c.expanded);
}

// A plain name goes in bare; one with a blank or a character such as ; or $ is put in single
// quotes, directory and file each on their own. Since nothing can be escaped inside single quotes,
// a quote in the name closes them, adds an escaped quote and opens them again. Each case's name
// becomes part of a test name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Templates, Expand,
    testing::Values(
        ExpandCase{"PortSpeedDirectoryFile",
                   "XFER *P *B *D\\*F",
                   {2, 6, "C:\\UP", "FILE.ZIP"},
                   "XFER 2 19200 C:\\UP\\FILE.ZIP"},
        ExpandCase{"EverySpeed", "*B", {1, 1, "", ""}, "300"},
        ExpandCase{"FastestSpeed", "*B", {4, 9, "", ""}, "115200"},
        ExpandCase{"Port4", "*P", {4, 9, "", ""}, "4"},
        ExpandCase{"TwoStarsGiveOne", "a**b", {}, "a*b"},
        ExpandCase{"LowerCasePIsJustP", "*p", {}, "p"},
        ExpandCase{"OtherCapitalIsItself", "*X*Z", {}, "XZ"},
        ExpandCase{"StarBeforeBlankIsTheBlank", "a* b", {}, "a b"},
        ExpandCase{"EmptyFileIsNothing", "sz *F", {1, 3, "C:\\DL", ""}, "sz"},
        ExpandCase{
            "FieldBlanksAreTrimmed", "rz *D", {1, 3, "/home/u/dl     ", ""}, "rz /home/u/dl"},
        ExpandCase{"SemicolonIsQuoted", "sz *F", {1, 3, "", "A;touch X"}, "sz 'A;touch X'"},
        ExpandCase{"SubstitutionIsQuoted", "sz *F", {1, 3, "", "$(touch X)"}, "sz '$(touch X)'"},
        ExpandCase{"QuoteIsClosedEscapedReopened", "sz *F", {1, 3, "", "it's"}, "sz 'it'\\''s'"},
        ExpandCase{"BlankInNameIsQuoted", "sz *D/*F", {1, 3, "my dir", "a b"}, "sz 'my dir'/'a b'"},
        ExpandCase{"NewlineIsQuoted", "sz *F", {1, 3, "", "a\ntouch X"}, "sz 'a\ntouch X'"}),
    [](const testing::TestParamInfo<ExpandCase>& p) { return std::string(p.param.name); });

TEST(ExpandCommand, AStarInTheLastPositionStandsForNothing) {
    std::vector<uint8_t> t = field("rz");
    t[39] = '*';
    EXPECT_EQ(trimmed(expandCommand(t, {})), "rz");
    // The star is dropped and the blanks stay: 40 - 1 = 39.
    EXPECT_EQ(expandCommand(t, {}).size(), 39u);
}

TEST(ExpandCommand, ALongExpansionIsCutAt80) {
    const std::string dir(40, 'd');
    const std::string file(40, 'f');
    const std::string out = expandCommand(field("x *D/*F"), {1, 3, dir, file});
    ASSERT_EQ(out.size(), 80u);
    // 2 + 40 + 1 leaves 37 places, so the last three letters of the file name are lost.
    EXPECT_EQ(out, "x " + dir + "/" + file.substr(0, 37));
}

TEST(CommandTail, LengthByteSlashCAndTheCommand) {
    const std::string out = expandCommand(field("XFER *P *B *D\\*F"), {2, 6, "C:\\UP", "FILE.ZIP"});
    const std::vector<uint8_t> tail = commandTail(out);
    ASSERT_FALSE(tail.empty());
    // /C is 2 and the command 27, which makes 29. The closing carriage return is not counted, and
    // the template's trailing blanks are gone.
    EXPECT_EQ(tail[0], 29);
    EXPECT_EQ(std::string(tail.begin() + 1, tail.end()), "/CXFER 2 19200 C:\\UP\\FILE.ZIP\r");
}

TEST(CommandTail, AnEmptyTemplateGivesSlashCAlone) {
    const std::vector<uint8_t> tail = commandTail(expandCommand(field(""), {}));
    EXPECT_EQ(std::string(tail.begin(), tail.end()), std::string("\x02/C\r"));
}

// Runs the command as the interpreter would (sh -c) in dir; its output.
std::string runInShell(const std::filesystem::path& dir, const std::string& command) {
    int fds[2];
    if (pipe(fds) != 0)
        return "<pipe>";
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 1);
        // Errors go down the same pipe as the output, so a complaint from the shell makes the
        // comparison fail.
        dup2(fds[1], 2);
        close(fds[0]);
        // Files the command creates by a bare name land in dir, where the test looks for them.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // _exit leaves without running the test program's exit handlers or flushing its buffers a
        // second time.
        _exit(127);
    }
    // The parent must give up its write end, or read would never see the end of the output.
    close(fds[1]);
    std::string output;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading; a child with more output than the pipe holds would otherwise
    // never finish.
    waitpid(child, &status, 0);
    return output;
}

TEST(ExpandCommand, HostileNamesRunNoSecondCommandInARealShell) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavro-xfer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    // If the shell acted on them, the touch names would leave a file X behind and $HOME would
    // print a path; the two checks below look for both.
    const std::vector<std::string> names = {
        "A;touch X",  "$(touch X)", "`touch X`",  "a'b;touch X", "a\"b;touch X\"",
        "a\ntouch X", "a|touch X",  "a&&touch X", "a>X",         "*",
        "~",          "$HOME",
    };
    for (const std::string& name : names) {
        const std::string command = expandCommand(field("printf %s *F"), {1, 3, "", name});
        const std::string output = runInShell(dir, command);
        EXPECT_EQ(output, name) << command;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << command;
    }
    // Cut inside the quotes, the rest of a long hostile name never runs.
    const std::string longName = std::string(76, 'a') + ";touch X";
    // "printf %s " and the opening quote take 11 places, so 69 letters fit and ;touch X is cut off
    // along with the closing quote.
    const std::string cut = expandCommand(field("printf %s *F"), {1, 3, "", longName});
    ASSERT_EQ(cut.size(), 80u);
    (void)runInShell(dir, cut);
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << cut;
    std::filesystem::remove_all(dir);
}

}  // namespace
