// The drives a run gets by default: C: is the user's KavroTerm folder
// unless the settings name C:, and a program folder that no drive holds
// gets the first free letter from D:.

#include <gtest/gtest.h>

#include <map>

#include "pc/DefaultDrives.h"
#include "tests/support/ProgramRun.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using kavro::test::TempDir;

TEST(DefaultDrives, UserFolderIsMadeInTheHome) {
    TempDir home;
    std::string problem;
    const fs::path folder = userFolder(home.path(), problem);
    EXPECT_EQ(folder, home / "KavroTerm");
    EXPECT_TRUE(fs::is_directory(home / "KavroTerm"));
    // A second start finds it.
    EXPECT_EQ(userFolder(home.path(), problem), home / "KavroTerm");
    EXPECT_TRUE(userFolder({}, problem).empty());
    EXPECT_EQ(problem, "no home folder");
}

TEST(DefaultDrives, Table) {
    TempDir dir;
    fs::create_directories(dir / "home" / "KavroTerm" / "prog");
    fs::create_directories(dir / "build");
    fs::create_directories(dir / "bbs");
    const fs::path user = dir / "home" / "KavroTerm";
    const struct {
        const char* name;
        const char* settings;  // [drives] lines
        fs::path program;
        fs::path user;
        std::map<char, fs::path> expected;
    } cases[] = {
        {"program outside", "", dir / "build", user, {{'C', user}, {'D', dir / "build"}}},
        {"program inside", "", user / "prog", user, {{'C', user}}},
        {"C named", "C = bbs\n", dir / "bbs", user, {{'C', dir / "bbs"}}},
        {"C named, program outside",
         "C = bbs\n",
         dir / "build",
         user,
         {{'C', dir / "bbs"}, {'D', dir / "build"}}},
        {"C removed, D taken",
         "C = none\nD = bbs\n",
         dir / "build",
         user,
         {{'D', dir / "bbs"}, {'E', dir / "build"}}},
        {"no home", "", dir / "build", {}, {{'C', "/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformConfig config;
        ASSERT_FALSE(config.parse(std::string("[drives]\n") + c.settings, dir / "kavro-pc.ini"));
        config.programDirectory = c.program;
        applyDefaultDrives(config, c.user);
        EXPECT_EQ(config.drives, c.expected);
    }
}

}  // namespace
}  // namespace pc
