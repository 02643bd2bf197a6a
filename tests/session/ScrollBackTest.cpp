// The scroll-back ring fed by the real terminal, its view, the paging rules
// of the Back window and the back file written to a real temporary drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "session/BackFile.h"
#include "session/BackPaging.h"
#include "session/FilePath.h"
#include "session/ScrollBack.h"
#include "tests/core/CoreRig.h"
#include "tests/support/TempDrive.h"

namespace {

using session::BackKey;

// Lines are numbered 0 to 799 in the view: 776 scrolled lines followed by the 24 screen lines. A
// top of 776 therefore shows the live screen, and start is the first line that holds anything.
struct PagingCase {
    const char* name;
    int top;
    int start;
    BackKey key;
    int expected;
};

class BackPagingTest : public ::testing::TestWithParam<PagingCase> {};

TEST_P(BackPagingTest, MovesTheTopLine) {
    const PagingCase& c = GetParam();
    EXPECT_EQ(session::pageBack(c.top, c.start, c.key), c.expected);
}

// A page is 23 lines, one less than the screen, so one line stays visible: 776 - 23 = 753. Results
// are held between start and 776: 10 - 23 gives 0, and 770 + 23 = 793 gives 776. In the later
// start case the top, 757, is already below start, and PageUp brings it up to 766. With start at
// 776 nothing has scrolled, so the upward keys have nowhere to go.
INSTANTIATE_TEST_SUITE_P(
    Keys, BackPagingTest,
    ::testing::Values(PagingCase{"PageUpFromScreenWithFullRing", 776, 0, BackKey::PageUp, 753},
                      PagingCase{"PageUpStopsAtStart", 10, 0, BackKey::PageUp, 0},
                      PagingCase{"PageUpStopsAtLaterStart", 780 - 23, 766, BackKey::PageUp, 766},
                      PagingCase{"PageUpRightAfterStartChangesNothing", 776, 776, BackKey::PageUp,
                                 776},
                      PagingCase{"PageDownStopsAtScreen", 770, 0, BackKey::PageDown, 776},
                      PagingCase{"PageDownByAPage", 700, 0, BackKey::PageDown, 723},
                      PagingCase{"UpAtStartDoesNothing", 766, 766, BackKey::Up, 766},
                      PagingCase{"UpByOne", 776, 766, BackKey::Up, 775},
                      PagingCase{"DownAtScreenDoesNothing", 776, 0, BackKey::Down, 776},
                      PagingCase{"DownByOne", 100, 0, BackKey::Down, 101},
                      PagingCase{"HomeGoesToStart", 776, 766, BackKey::Home, 766},
                      PagingCase{"HomeRightAfterStartChangesNothing", 776, 776, BackKey::Home, 776},
                      PagingCase{"EndGoesToScreen", 5, 0, BackKey::End, 776}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(BackPaging, ScanCodesOfThePagingKeys) {
    EXPECT_EQ(session::backKeyForScan(0x49), BackKey::PageUp);
    EXPECT_EQ(session::backKeyForScan(0x51), BackKey::PageDown);
    EXPECT_EQ(session::backKeyForScan(0x48), BackKey::Up);
    EXPECT_EQ(session::backKeyForScan(0x50), BackKey::Down);
    EXPECT_EQ(session::backKeyForScan(0x47), BackKey::Home);
    EXPECT_EQ(session::backKeyForScan(0x4F), BackKey::End);
    // A code outside the six paging keys gives no key, so the caller can tell it from a paging
    // request.
    EXPECT_EQ(session::backKeyForScan(0x4B), std::nullopt);
}

struct PathCase {
    const char* name;
    std::string setting;  // the 20-character directory setting, unpadded
    std::string expected;
};

class DefaultPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DefaultPathTest, BuildsTheField) {
    const PathCase& c = GetParam();
    std::string setting = c.setting;
    // Pads with blanks to the fixed 20 characters of the stored setting, which has no terminator
    // of its own when full.
    setting.resize(20, ' ');
    const auto field = session::defaultPath(
        std::span(reinterpret_cast<const uint8_t*>(setting.data()), setting.size()), "KAVRO.LOG");
    // 40 characters: the path, one NUL, blanks after it.
    std::string expected = c.expected + '\0';
    // For "C:\LOGS" the path is 17 characters, the NUL makes 18, and 22 blanks fill the field to
    // 40.
    expected.resize(40, ' ');
    EXPECT_EQ(std::string(field.begin(), field.end()), expected);
    // Reading the field back must stop at the NUL, or the padding blanks would become part of the
    // path.
    EXPECT_EQ(session::fieldPath(field), c.expected);
}

// The directory ends at the first blank or NUL. A backslash is then added, except after a bare
// drive such as "D:" or a drive root such as "C:\". "ABC" is as long as a root but has no colon in
// second place, so it gets one. The NUL case passes its length of 5 explicitly, because a plain
// literal would be cut at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Settings, DefaultPathTest,
    ::testing::Values(PathCase{"Folder", "C:\\LOGS", "C:\\LOGS\\KAVRO.LOG"},
                      PathCase{"DriveAlone", "D:", "D:KAVRO.LOG"},
                      PathCase{"DriveRoot", "C:\\", "C:\\KAVRO.LOG"},
                      PathCase{"Blank", "", "\\KAVRO.LOG"},
                      PathCase{"StopsAtBlank", "LOGS OLD", "LOGS\\KAVRO.LOG"},
                      PathCase{"StopsAtNul", std::string("AB\0CD", 5), "AB\\KAVRO.LOG"},
                      PathCase{"ThreeWithoutColonSecond", "ABC", "ABC\\KAVRO.LOG"},
                      PathCase{"FourAfterDrive", "C:\\X", "C:\\X\\KAVRO.LOG"}),
    [](const auto& param) { return std::string(param.param.name); });

// The real terminal with the program's hooks storing into a scroll-back.
struct BackRig {
    BackRig() { core.bridge.attachScrollBack(scrollBack); }
    void feed(std::string_view text) {
        for (char c : text) core.terminal.feed(static_cast<uint8_t>(c));
    }
    // Lines "L<n>" ended by CR LF.
    void feedLines(int count) {
        // Every line ends in CR LF, so the cursor moves on to the next row: after 23 lines it
        // stands on the last row, and each later line scrolls one off.
        for (int n = 0; n < count; ++n) feed("L" + std::to_string(n) + "\r\n");
    }
    // Builds the view from the present screen before writing, since the file is made from the
    // view. Calling it again takes in whatever was fed meanwhile.
    std::string backFile() {
        scrollBack.buildView(core.terminal.screen());
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(session::writeBackFile(*drive.dos, "C:\\KAVRO.BAC", scrollBack, false),
                  session::FileProblem::None);
        std::ifstream in(drive.dir / "KAVRO.BAC", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    core::test::CoreRig core;
    session::ScrollBack scrollBack;
    kavro::test::TempDrive drive{"kavro-back"};
};

// CR LF separates lines and does not end the last one, so the count is one more than the
// separators: a bare screen of 24 lines has 23 of them. An empty file would count as one line.
size_t lineCount(const std::string& file) {
    size_t ends = 0;
    for (size_t at = file.find("\r\n"); at != std::string::npos; at = file.find("\r\n", at + 2))
        ++ends;
    return ends + 1;
}

struct CountCase {
    const char* name;
    int linesFed;   // "L<n>\r\n" lines; 23 fill the screen, each further one scrolls
    int formFeeds;  // then this many form feeds
    int startLine;
    size_t fileLines;
};

class BackFileCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(BackFileCountTest, HoldsTheScrolledLinesAndTheScreen) {
    const CountCase& c = GetParam();
    BackRig rig;
    rig.feedLines(c.linesFed);
    for (int i = 0; i < c.formFeeds; ++i) rig.feed("\f");
    const std::string file = rig.backFile();
    EXPECT_EQ(rig.scrollBack.startLine(), c.startLine);
    EXPECT_EQ(lineCount(file), c.fileLines);
}

// The start line is 776 minus the lines stored, and the file has 800 minus the start line. With 33
// lines fed, 10 have scrolled: start 766, 34 lines. A form feed stores all 24 screen rows, so the
// same case with one gives 776 - 34 = 742 and 58 lines. A thousand scrolled lines exceed the ring,
// so start stays at 0 and the file at 800.
INSTANTIATE_TEST_SUITE_P(Counts, BackFileCountTest,
                         ::testing::Values(CountCase{"RightAfterStart", 0, 0, 776, 24},
                                           CountCase{"ScreenFullNothingScrolled", 23, 0, 776, 24},
                                           CountCase{"TenScrolled", 33, 0, 766, 34},
                                           CountCase{"ExactlyRingMinusScreen", 23 + 776, 0, 0, 800},
                                           CountCase{"ThousandScrolled", 1023, 0, 0, 800},
                                           CountCase{"FormFeedAddsTwentyFour", 0, 1, 752, 48},
                                           CountCase{"FormFeedAfterTenScrolled", 33, 1, 742, 58}),
                         [](const auto& param) { return std::string(param.param.name); });

// Blank rows must still appear as empty lines, so that the file keeps the layout of the screen.
TEST(BackFile, LinesAreTrimmedAndNulsInsideAreKept) {
    BackRig rig;
    // A tab leaves NUL cells between the letters; trailing blanks go.
    rig.feed("one  \r\n\r\na\tb\r\n");
    const std::string file = rig.backFile();
    int b = 0;
    while (rig.core.terminal.screen().at(2, b).character != 'b') ++b;
    // The column of "b" is looked up on the screen, so the test does not depend on the tab width.
    // With "a" in column 0, the cells between them number b - 1.
    std::string expected = "one\r\n\r\na" + std::string(static_cast<size_t>(b - 1), '\0') + "b";
    // Rows 3 to 23 are empty and add 21 separators to the two already there, 23 in all for 24
    // lines.
    for (int i = 3; i < 24; ++i) expected += "\r\n";
    EXPECT_EQ(file, expected);
}

// The cursor is only on the third row when the form feed arrives, yet all 24 rows are stored,
// followed by the new screen: 48 lines in the file.
TEST(BackFile, FormFeedStoresTheScreenInOrderWhateverItHolds) {
    BackRig rig;
    rig.feed("top\r\nmiddle\r\n\fnew");
    const std::string file = rig.backFile();
    std::string expected = "top\r\nmiddle";
    for (int i = 2; i < 24; ++i) expected += "\r\n";  // the rest of the cleared screen
    expected += "\r\nnew";
    for (int i = 1; i < 24; ++i) expected += "\r\n";
    EXPECT_EQ(file, expected);
}

TEST(BackFile, NewestLinesOverwriteTheOldest) {
    BackRig rig;
    rig.feedLines(1023);  // L0..L999 scrolled off, L1000..L1022 on screen
    const std::string file = rig.backFile();
    // The view holds the newest 776 scrolled lines, L224 .. L999, then the screen.
    EXPECT_EQ(file.substr(0, 6), "L224\r\n");
    // The last stored line must be followed directly by the first screen line, with nothing lost
    // or repeated at the seam.
    EXPECT_NE(file.find("L999\r\nL1000\r\n"), std::string::npos);
    EXPECT_EQ(file.find("L223\r\n"), std::string::npos);
}

// Of 100 lines, 77 have scrolled off, leaving L77 to L99 and an empty last row on the screen.
// clear() drops the stored lines but does not touch the terminal.
TEST(BackFile, ClearLeavesOnlyTheScreen) {
    BackRig rig;
    rig.feedLines(100);
    rig.scrollBack.clear();
    const std::string file = rig.backFile();
    EXPECT_EQ(rig.scrollBack.startLine(), 776);
    EXPECT_EQ(lineCount(file), 24u);
    EXPECT_EQ(file.substr(0, 5), "L77\r\n");
}

TEST(BackFile, AnExistingFileIsReplaced) {
    BackRig rig;
    {
        // The inner scope closes the stream, so the old content is on the drive before the back
        // file is written.
        std::ofstream old(rig.drive.dir / "KAVRO.BAC", std::ios::binary);
        // The old file is much longer than the new one, which has 50 bytes, so any part left over
        // would show in the comparison.
        old << std::string(5000, 'x');
    }
    rig.feed("only");
    std::string expected = "only";
    for (int i = 1; i < 24; ++i) expected += "\r\n";
    EXPECT_EQ(rig.backFile(), expected);
}

TEST(BackFile, FullDiskIsReported) {
    BackRig rig;
    rig.feedLines(50);
    rig.scrollBack.buildView(rig.core.terminal.screen());
    // The file is created before the fault is set, so the failure comes from writing the lines and
    // not from the create. The test owns the handle and closes it itself.
    const auto file = rig.drive.dos->create("C:\\KAVRO.BAC");
    ASSERT_TRUE(file.ok());
    rig.drive.dos->injectFault(rig.drive.dir / "KAVRO.BAC", pc::InjectedFault::DiskFull, 1000);
    EXPECT_EQ(session::writeBackLines(*rig.drive.dos, *file, rig.scrollBack, false),
              session::FileProblem::DiskFull);
    (void)rig.drive.dos->close(*file);
}

struct CreateCase {
    const char* name;
    const char* path;
    pc::InjectedFault fault;
    // Says whether the fault applies at all, since cases without one leave that field at its
    // default value.
    bool inject;
    bool criticalBox;
    session::FileProblem expected;
};

class BackFileCreateTest : public ::testing::TestWithParam<CreateCase> {};

TEST_P(BackFileCreateTest, FailedCreateIsReported) {
    const CreateCase& c = GetParam();
    BackRig rig;
    if (c.inject)
        rig.drive.dos->injectFault(rig.drive.dir, c.fault, 10);
    // The view is built before the write here too, so the failure can only come from creating the
    // file.
    rig.scrollBack.buildView(rig.core.terminal.screen());
    EXPECT_EQ(session::writeBackFile(*rig.drive.dos, c.path, rig.scrollBack, c.criticalBox),
              c.expected);
    // A failed create must not make the missing folder or leave a file in it.
    EXPECT_FALSE(std::filesystem::exists(rig.drive.dir / "NODIR" / "KAVRO.BAC"));
}

// A bad path or name gives BadFilename without any fault. On a read-only drive the result depends
// on the critical box: Answered if it has dealt with the failure, otherwise BadFilename.
INSTANTIATE_TEST_SUITE_P(
    Creates, BackFileCreateTest,
    ::testing::Values(
        CreateCase{"MissingFolder",
                   "C:\\NODIR\\KAVRO.BAC",
                   {},
                   false,
                   false,
                   session::FileProblem::BadFilename},
        CreateCase{
            "BadName", "C:\\KA*VRO.BAC", {}, false, false, session::FileProblem::BadFilename},
        CreateCase{"ReadOnlyAnsweredByCriticalBox", "C:\\KAVRO.BAC",
                   pc::InjectedFault::ReadOnlyFileSystem, true, true,
                   session::FileProblem::Answered},
        CreateCase{"ReadOnlyWithoutCriticalBox", "C:\\KAVRO.BAC",
                   pc::InjectedFault::ReadOnlyFileSystem, true, false,
                   session::FileProblem::BadFilename}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
