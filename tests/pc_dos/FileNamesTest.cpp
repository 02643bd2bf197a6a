// Rename (56h) and delete (41h) on host files: one drive only, an existing
// new name kept or replaced in one step, read-only files left alone.

#include <strings.h>
#include <sys/stat.h>

#include "tests/pc_dos/DosFixture.h"

namespace pc_dos_test {
namespace {

using pc::DosError;
using pc::RenameMode;

// One rename and what must be found afterwards under each name. A content of "?" stands for a
// directory, so a case can state that one is still in its place.
struct RenameCase {
    const char* name;
    const char* from;
    const char* to;
    RenameMode mode;
    DosError error;
    // Host files afterwards, relative to the fixture root ("" = missing).
    const char* oldContent;
    const char* newContent;
};

class Renames : public DosFixture, public testing::WithParamInterface<RenameCase> {};

TEST_P(Renames, MoveOrLeaveBothNames) {
    const RenameCase& c = GetParam();
    // The host names are in mixed case while the table uses capitals, so each case also depends on
    // names being matched without regard to case.
    writeHost("c/Work/New.tmp", "new");
    writeHost("c/Work/Old.dat", "old");
    writeHost("c/Work/Locked.dat", "locked");
    ::chmod(host("c/Work/Locked.dat").c_str(), 0444);
    fs::create_directories(host("c/Work/Dir"));
    pc::Dos& dos = start();
    // For ExistingNameReplaced, "new" must end up under OLD.DAT and nothing under NEW.TMP; with
    // KeepExisting the same pair is refused and both files keep their content.
    const pc::DosStatus status = dos.rename(c.from, c.to, c.mode);
    EXPECT_EQ(status.error, c.error);
    if (!status.ok()) {
        EXPECT_EQ(dos.lastError(), c.error);
    }
    // The content of the host file a DOS name in c/Work stands for; "" when
    // missing, "?" when it is not a file.
    const auto content = [&](std::string_view dosName) -> std::string {
        // Keeps what follows the last backslash. With no backslash the search gives npos, and npos
        // + 1 wraps to 0, so the whole name stays. For D:\NEW.TMP this looks up NEW.TMP in c/Work,
        // which is why the OtherDrive case expects "new" twice.
        const std::string name(dosName.substr(dosName.find_last_of('\\') + 1));
        for (const auto& entry : fs::directory_iterator(host("c/Work"))) {
            // The host file system may tell case apart, so the folder is searched entry by entry
            // instead of opening the DOS name directly.
            if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) {
                return entry.is_regular_file()
                           ? readHost("c/Work/" + entry.path().filename().string())
                           : "?";
            }
        }
        return "";
    };
    EXPECT_EQ(content(c.from), c.oldContent);
    EXPECT_EQ(content(c.to), c.newContent);
    // Shows that the refused rename to the other drive did not leave a copy there.
    EXPECT_TRUE(fs::is_empty(host("d")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Renames,
    testing::Values(RenameCase{"ToAFreeName", "NEW.TMP", "FRESH.DAT", RenameMode::KeepExisting,
                               DosError::None, "", "new"},
                    RenameCase{"ExistingNameKept", "NEW.TMP", "OLD.DAT", RenameMode::KeepExisting,
                               DosError::AccessDenied, "new", "old"},
                    RenameCase{"ExistingNameReplaced", "NEW.TMP", "OLD.DAT",
                               RenameMode::ReplaceExisting, DosError::None, "", "new"},
                    RenameCase{"ReadOnlyFileNotReplaced", "NEW.TMP", "LOCKED.DAT",
                               RenameMode::ReplaceExisting, DosError::AccessDenied, "new",
                               "locked"},
                    RenameCase{"DirectoryNotReplaced", "NEW.TMP", "DIR",
                               RenameMode::ReplaceExisting, DosError::AccessDenied, "new", "?"},
                    RenameCase{"MissingSource", "GONE.TMP", "FRESH.DAT", RenameMode::KeepExisting,
                               DosError::FileNotFound, "", ""},
                    RenameCase{"OtherDrive", "NEW.TMP", "D:\\NEW.TMP", RenameMode::KeepExisting,
                               DosError::NotSameDevice, "new", "new"},
                    RenameCase{"MissingFolder", "NEW.TMP", "NOWHERE\\X.DAT",
                               RenameMode::KeepExisting, DosError::PathNotFound, "new", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DosFixture, RenameOnAReadOnlyFileSystemIsACriticalError) {
    writeHost("c/Work/New.tmp", "new");
    pc::Dos& dos = start();
    // The fault is set on the folder, since a rename changes the folder's entries and not the
    // file's data.
    m_dos->injectFault(host("c/Work"), pc::InjectedFault::ReadOnlyFileSystem, 5);
    // No INT 24h handler: the call fails as after "fail".
    EXPECT_EQ(dos.rename("NEW.TMP", "FRESH.DAT").error, DosError::FailOnInt24);
    // After the failure the file must still be whole under its old name and absent under the new
    // one.
    EXPECT_EQ(readHost("c/Work/New.tmp"), "new");
    EXPECT_FALSE(fs::exists(host("c/Work/FRESH.DAT")));
}

TEST_F(DosFixture, DeleteRemovesFilesOnly) {
    writeHost("c/Work/Gone.dat", "x");
    writeHost("c/Work/Locked.dat", "locked");
    ::chmod(host("c/Work/Locked.dat").c_str(), 0444);
    fs::create_directories(host("c/Work/Dir"));
    pc::Dos& dos = start();
    // The first delete succeeds and the same call repeated reports FileNotFound, so a missing file
    // is not treated as already deleted.
    EXPECT_TRUE(dos.remove("GONE.DAT").ok());
    EXPECT_FALSE(fs::exists(host("c/Work/Gone.dat")));
    EXPECT_EQ(dos.remove("GONE.DAT").error, DosError::FileNotFound);
    // A POSIX host lets a read-only file be unlinked when its folder is writable, so this refusal
    // has to come from the DOS layer and not from the host.
    EXPECT_EQ(dos.remove("LOCKED.DAT").error, DosError::AccessDenied);
    // A directory gives AccessDenied and not FileNotFound, and it must still exist afterwards.
    EXPECT_EQ(dos.remove("DIR").error, DosError::AccessDenied);
    EXPECT_TRUE(fs::exists(host("c/Work/Locked.dat")));
    EXPECT_TRUE(fs::is_directory(host("c/Work/Dir")));
}

}  // namespace
}  // namespace pc_dos_test
