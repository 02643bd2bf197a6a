// DOS paths onto host directories: separators, drives, "." and "..", the
// drive root as a floor, case-insensitive lookup, and the errors of bad paths.

#include <string>

#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

// Two drive folders under one temporary root, with names in mixed case so that a lookup which
// ignores case has something to correct. Docs holds MIXED.TXT and Mixed.txt side by side, so the
// host file system must tell case apart.
class PathMapping : public DosFixture {
protected:
    // The tree is complete before a test calls start(), so a test may use these names from its
    // first line.
    void SetUp() override {
        DosFixture::SetUp();
        writeHost("c/Work/ReadMe.md", "r");
        writeHost("c/Docs/Letter.TXT", "l");
        writeHost("c/Docs/MIXED.TXT", "upper");
        writeHost("c/Docs/Mixed.txt", "mixed");
        fs::create_directories(host("d/FILES"));
    }
};

TEST_F(PathMapping, ResolveTable) {
    // The row with JUNK gives its length, 23, because a plain literal would end at the NUL: 18
    // characters of path, the NUL and 4 more. The expected result shows that the path ends at the
    // NUL.
    const struct {
        std::string dosPath;
        std::string hostRelative;  // below the temporary root; "" for an error
        pc::DosError error;
    } cases[] = {
        {"README.MD", "c/Work/ReadMe.md", pc::DosError::None},
        {"C:\\DOCS\\LETTER.TXT", "c/Docs/Letter.TXT", pc::DosError::None},
        {"c:/docs/letter.txt", "c/Docs/Letter.TXT", pc::DosError::None},
        {"..\\DOCS\\.\\LETTER.TXT", "c/Docs/Letter.TXT", pc::DosError::None},
        {"..\\..\\..\\..\\DOCS\\LETTER.TXT", "c/Docs/Letter.TXT", pc::DosError::None},
        {"\\..\\..", "c", pc::DosError::None},
        {"C:\\", "c", pc::DosError::None},
        {"C:NEW.TXT", "c/Work/NEW.TXT", pc::DosError::None},
        {"C:\\Docs\\new file.Txt", "c/Docs/new file.Txt", pc::DosError::None},
        {"D:\\files\\new.bin", "d/FILES/new.bin", pc::DosError::None},
        {"d:", "d", pc::DosError::None},
        {"D:..\\..\\x", "d/x", pc::DosError::None},
        // Exact spelling wins; otherwise the byte-wise first of the case variants.
        {"C:\\DOCS\\Mixed.txt", "c/Docs/Mixed.txt", pc::DosError::None},
        {"C:\\DOCS\\MIXED.TXT", "c/Docs/MIXED.TXT", pc::DosError::None},
        {"C:\\DOCS\\mixed.TXT", "c/Docs/MIXED.TXT", pc::DosError::None},
        {std::string("C:\\DOCS\\LETTER.TXT\0JUNK", 23), "c/Docs/Letter.TXT", pc::DosError::None},
        {"E:\\X", "", pc::DosError::InvalidDrive},
        {"1:\\X", "", pc::DosError::InvalidDrive},
        {"C:\\NOPE\\X.TXT", "", pc::DosError::PathNotFound},
        {"C:\\DOCS\\LETTER.TXT\\X", "", pc::DosError::PathNotFound},
        {"C:\\DOCS\\A*B", "", pc::DosError::PathNotFound},
        {"C:\\DOCS\\A|B", "", pc::DosError::PathNotFound},
        {"C:\\DOCS\\...", "", pc::DosError::PathNotFound},
        {"C:\\DO:CS\\X", "", pc::DosError::PathNotFound},
        {"", "", pc::DosError::PathNotFound},
        {std::string(5000, 'A'), "", pc::DosError::PathNotFound},
    };
    // One Dos serves the whole table. The relative rows count on C: still being in Work, so
    // resolving a path must not move the current directory.
    pc::Dos& dos = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        const auto result = dos.hostPath(c.dosPath);
        if (c.error == pc::DosError::None) {
            // ASSERT leaves the test here on a failure, so the next line never dereferences a
            // result that holds no path.
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error);
            EXPECT_EQ(*result, host(c.hostRelative));
        } else {
            EXPECT_FALSE(result.ok());
            EXPECT_EQ(result.error, c.error);
            // A failure is reported twice, in the result and in lastError(), and the two must
            // agree.
            EXPECT_EQ(dos.lastError(), c.error);
        }
    }
}

// Opening tells a missing last name (FileNotFound) from a missing directory on the way
// (PathNotFound). A directory or drive root that does exist gives AccessDenied when opened as a
// file.
TEST_F(PathMapping, OpenErrorsTable) {
    const struct {
        const char* dosPath;
        pc::DosError error;
    } cases[] = {
        {"C:\\DOCS\\NONE.TXT", pc::DosError::FileNotFound},
        {"C:\\NOPE\\X.TXT", pc::DosError::PathNotFound},
        {"Q:\\X.TXT", pc::DosError::InvalidDrive},
        {"C:\\DOCS", pc::DosError::AccessDenied},
        {"C:\\", pc::DosError::AccessDenied},
    };
    pc::Dos& dos = start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        const auto handle = dos.open(c.dosPath, pc::OpenAccess::Read);
        EXPECT_FALSE(handle.ok());
        EXPECT_EQ(handle.error, c.error);
        EXPECT_EQ(dos.lastError(), c.error);
    }
}

// currentDirectory() gives the path without drive letter or leading backslash, in the host's
// spelling, so a drive root is the empty string. Drive 0 stands for the current drive, here C:.
TEST_F(PathMapping, StartsInTheWorkingDirectoryOfItsDrive) {
    pc::Dos& dos = start();
    EXPECT_EQ(dos.currentDrive(), 'C');
    EXPECT_EQ(*dos.currentDirectory('C'), "Work");
    EXPECT_EQ(*dos.currentDirectory(0), "Work");
    EXPECT_EQ(*dos.currentDirectory('D'), "");
    EXPECT_EQ(dos.currentDirectory('Q').error, pc::DosError::InvalidDrive);
}

// C: is the temporary root itself and D: a folder inside it, so both contain d/FILES. The deeper
// D: becomes current, and C: starts at its own root rather than in d\FILES.
TEST_F(PathMapping, StartsOnTheDeepestDriveHoldingTheWorkingDirectory) {
    pc::Dos::Options options = defaultOptions();
    options.drives = {{'C', m_root}, {'D', m_root / "d"}};
    options.workingDirectory = m_root / "d" / "FILES";
    pc::Dos& dos = start(options);
    EXPECT_EQ(dos.currentDrive(), 'D');
    EXPECT_EQ(*dos.currentDirectory('D'), "FILES");
    EXPECT_EQ(*dos.currentDirectory('C'), "");
}

TEST_F(PathMapping, WorkingDirectoryOutsideEveryDriveStartsAtTheRootOfC) {
    pc::Dos::Options options = defaultOptions();
    // The temporary root lies above the folders of both drives, so it is inside neither.
    options.workingDirectory = m_root;
    pc::Dos& dos = start(options);
    EXPECT_EQ(dos.currentDrive(), 'C');
    EXPECT_EQ(*dos.currentDirectory('C'), "");
}

TEST_F(PathMapping, DefaultMapsOnlyCToTheHostRoot) {
    // These options come straight from the struct, without the fixture's drives, so that the
    // built-in mapping is what gets tested.
    pc::Dos::Options options;
    options.workingDirectory = m_root / "c" / "Work";
    pc::Dos& dos = start(options);
    EXPECT_EQ(dos.currentDrive(), 'C');
    EXPECT_EQ(*dos.hostPath("README.MD"), host("c/Work/ReadMe.md"));
    // ".." stops at the root of C:, which is the host root here, and ETC then finds the host's
    // lower-case /etc. This row needs a host that has that directory.
    EXPECT_EQ(*dos.hostPath("C:\\..\\ETC"), fs::path("/etc"));
    EXPECT_EQ(dos.selectDrive('D').error, pc::DosError::InvalidDrive);
    EXPECT_EQ(dos.hostPath("A:\\X").error, pc::DosError::InvalidDrive);
}

// The rows are steps that build on each other, so their order matters: each starts from the
// directories the row before it left. After "\" the step work\..\..\..\work enters Work, returns
// to the root, stays there for two more "..", and enters Work again. A step that fails must leave
// the directories of both drives as they were.
TEST_F(PathMapping, ChangeDirectoryTable) {
    const struct {
        const char* dosPath;
        pc::DosError error;
        const char* cDirectory;  // afterwards
        const char* dDirectory;
    } steps[] = {
        {"..\\DOCS", pc::DosError::None, "Docs", ""},
        {"\\", pc::DosError::None, "", ""},
        {"work\\..\\..\\..\\work", pc::DosError::None, "Work", ""},
        {"D:\\FILES", pc::DosError::None, "Work", "FILES"},
        {"NOPE", pc::DosError::PathNotFound, "Work", "FILES"},
        {"C:\\DOCS\\LETTER.TXT", pc::DosError::PathNotFound, "Work", "FILES"},
        {"Z:\\", pc::DosError::InvalidDrive, "Work", "FILES"},
        {"", pc::DosError::PathNotFound, "Work", "FILES"},
        {"D:..", pc::DosError::None, "Work", ""},
        {"C:/docs/", pc::DosError::None, "Docs", ""},
    };
    pc::Dos& dos = start();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dosPath);
        EXPECT_EQ(dos.changeDirectory(s.dosPath).error, s.error);
        EXPECT_EQ(*dos.currentDirectory('C'), s.cDirectory);
        // Both drives are checked after every step, since each keeps its own directory: D:\FILES
        // must leave C: in Work.
        EXPECT_EQ(*dos.currentDirectory('D'), s.dDirectory);
        EXPECT_EQ(dos.currentDrive(), 'C');  // changing a directory never changes drive
    }
}

TEST_F(PathMapping, RelativePathsFollowTheSelectedDrive) {
    pc::Dos& dos = start();
    // This sets the directory of D: while C: stays current. Only selectDrive() makes a plain name
    // such as OUT.BIN resolve there.
    ASSERT_TRUE(dos.changeDirectory("D:\\FILES").ok());
    // A lower-case letter is accepted, and currentDrive() reports it in upper case.
    ASSERT_TRUE(dos.selectDrive('d').ok());
    EXPECT_EQ(dos.currentDrive(), 'D');
    EXPECT_EQ(*dos.hostPath("OUT.BIN"), host("d/FILES/OUT.BIN"));
    EXPECT_EQ(*dos.hostPath("C:README.MD"), host("c/Work/ReadMe.md"));
    EXPECT_EQ(dos.selectDrive('Q').error, pc::DosError::InvalidDrive);
    // The refused selection of Q: leaves D: current.
    EXPECT_EQ(dos.currentDrive(), 'D');
}

// programPath() is the host path and programDosPath() the same place seen through the drives. A
// program outside every mapped drive has no DOS form and gives an empty string.
TEST_F(PathMapping, ProgramPathInDosForm) {
    pc::Dos& dos = start();
    EXPECT_EQ(dos.programPath(), host("c/Work/KAVRO"));
    EXPECT_EQ(dos.programDosPath(), "C:\\Work\\KAVRO");
    // The DOS form leads back to files beside the program.
    writeHost("c/Work/kavro.ini", "x");
    EXPECT_EQ(*dos.hostPath("C:\\Work\\KAVRO.INI"), host("c/Work/kavro.ini"));

    pc::Dos::Options outside = defaultOptions();
    outside.programPath = "/usr/bin/kavro-elsewhere";
    EXPECT_EQ(start(outside).programDosPath(), "");
}

}  // namespace
}  // namespace pc_dos_test

namespace pc_dos_test {
namespace {

// Symbolic links inside C: pointing out of it (to the fixture's "outside"
// folder and to D:) are refused for every use; a link that stays inside
// the drive works.
TEST_F(PathMapping, LinksOutOfTheDriveAreNeverFollowed) {
    // The real files come first, with known contents, so the checks at the end can tell whether
    // anything was written through a link.
    writeHost("outside/Secret.txt", "secret");
    writeHost("c/Docs/Inside.txt", "inside");
    fs::create_symlink(host("outside/Secret.txt"), host("c/Work/FileOut"));
    fs::create_symlink(host("outside"), host("c/Work/DirOut"));
    fs::create_symlink(host("d"), host("c/Work/ToD"));
    // The target does not exist. Creating a file through this link would make New.txt outside the
    // drive, which the end of the test rules out.
    fs::create_symlink(host("outside/New.txt"), host("c/Work/Dangling"));
    fs::create_symlink(host("c/Docs/Inside.txt"), host("c/Work/FileIn"));
    fs::create_symlink(host("c/Docs"), host("c/Work/DirIn"));
    pc::Dos& dos = start();
    // The position of the link decides the error: as the last name it gives AccessDenied, as a
    // directory on the way PathNotFound. TOD is refused although its target is itself a mapped
    // drive.
    const struct {
        const char* dosPath;
        pc::DosError openError;    // open for reading
        pc::DosError createError;  // create
    } cases[] = {
        {"FILEOUT", pc::DosError::AccessDenied, pc::DosError::AccessDenied},
        {"DIROUT\\SECRET.TXT", pc::DosError::PathNotFound, pc::DosError::PathNotFound},
        {"TOD\\X.TXT", pc::DosError::PathNotFound, pc::DosError::PathNotFound},
        {"DANGLING", pc::DosError::AccessDenied, pc::DosError::AccessDenied},
        {"FILEIN", pc::DosError::None, pc::DosError::None},
        {"DIRIN\\INSIDE.TXT", pc::DosError::None, pc::DosError::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dosPath);
        // FILEIN and DIRIN\INSIDE.TXT lead to the same host file, so each handle is closed before
        // the next call uses that file.
        const auto opened = dos.open(c.dosPath, pc::OpenAccess::Read);
        EXPECT_EQ(opened.error, c.openError);
        if (opened.ok()) {
            (void)dos.close(*opened);
        }
        const auto created = dos.create(c.dosPath);
        EXPECT_EQ(created.error, c.createError);
        if (created.ok()) {
            (void)dos.close(*created);
        }
    }
    EXPECT_EQ(dos.changeDirectory("DIROUT").error, pc::DosError::PathNotFound);
    EXPECT_EQ(dos.changeDirectory("TOD").error, pc::DosError::PathNotFound);
    // The refused changes left C: in Work, which the relative name DIRIN in the next step depends
    // on.
    EXPECT_EQ(*dos.currentDirectory('C'), "Work");
    EXPECT_TRUE(dos.changeDirectory("DIRIN").ok());
    // Nothing outside was read over, truncated or created.
    EXPECT_EQ(readHost("outside/Secret.txt"), "secret");
    // The target itself is looked up, since exists() follows links.
    EXPECT_FALSE(fs::exists(host("outside/New.txt")));
    EXPECT_FALSE(fs::exists(host("d/X.TXT")));
}

}  // namespace
}  // namespace pc_dos_test
