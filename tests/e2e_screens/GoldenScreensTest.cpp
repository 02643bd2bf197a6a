// Golden screens: the real kavro, headless on the virtual clock, shows each
// dialog state; every picture must equal its reference in docs/screens
// pixel for pixel. scripts/screens.sh retakes the references when a change
// is meant.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::TempDir;

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// emptiness.
std::string readSource(std::string_view name) {
    std::ifstream in(std::filesystem::path(KAVRO_SOURCE_DIR) / "tests/e2e_screens" / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The change works on a default-constructed record and must be made before bytes() is taken, since
// the whole record is written out as KAVRO.INI.
void writeConfig(const TempDir& dir, const std::function<void(config::ConfigRecord&)>& change) {
    config::ConfigRecord record;
    change(record);
    const auto bytes = record.bytes();
    dir.write("KAVRO.INI", std::string(bytes.begin(), bytes.end()));
}

// Blanks the whole field first, so a short text is padded with spaces and has no terminator; a
// text longer than the field is cut. "C:\NOWHERE" fills 10 bytes and the rest stay spaces.
void putText(std::span<uint8_t> field, std::string_view text) {
    std::fill(field.begin(), field.end(), uint8_t{' '});
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// The page frame (x 5-634, y 56-425) and the box frame (x 141-498,
// y 178-301), blue with a light blue middle line.
constexpr kavro::test::BevelledFrame PageFrame{5, 634, 56, 425, 1};
constexpr kavro::test::BevelledFrame BoxFrame{141, 498, 178, 301, 1};

struct FramedPicture {
    std::string picture;
    kavro::test::BevelledFrame frame;
};

// One start of the program, whose script may take several pictures. A null prepare means the run
// starts in an empty folder.
struct ScreenRun {
    const char* script;
    std::function<void(const TempDir&)> prepare;
    std::vector<std::string> pictures;
    std::vector<kavro::test::ScreenArea> blinking;
    // Pictures whose frame nothing may cut.
    std::vector<FramedPicture> framed;
};

// The table is built on the first call and lives until exit, so references into it stay valid for
// both the test body and the name generator.
const std::vector<ScreenRun>& runs() {
    static const std::vector<ScreenRun> table{
        {"menus.script",
         nullptr,
         {"title-animation.png", "title.png", "main-frame.png", "main-menu.png", "setup-menu.png",
          "exit-menu.png"},
         {kavro::test::HomeCursorMark},
         {}},
        {"setup.script",
         nullptr,
         {"setup-communication.png", "setup-strings.png", "setup-fkeys.png", "setup-general.png",
          "setup-protocol.png"},
         {},
         {{"setup-communication.png", PageFrame},
          {"setup-strings.png", PageFrame},
          {"setup-fkeys.png", PageFrame},
          {"setup-general.png", PageFrame},
          {"setup-protocol.png", PageFrame}}},
        // The download directory names a folder that does not exist.
        {"error-box.script",
         [](const TempDir& dir) {
             writeConfig(dir, [](config::ConfigRecord& r) {
                 putText(r.field(config::Field::DownloadDirectory), "C:\\NOWHERE");
             });
         },
         {"error-box.png"},
         {},
         {{"error-box.png", BoxFrame}}},
    };
    return table;
}

// The parameter is an index into runs().
class GoldenScreens : public testing::TestWithParam<size_t> {};

TEST_P(GoldenScreens, EachPictureEqualsItsReference) {
    const ScreenRun& run = runs().at(GetParam());
    const std::string script = readSource(run.script);
    ASSERT_FALSE(script.empty()) << run.script;
    TempDir dir("kavro-golden");
    // Calling an empty std::function would throw. The settings have to be on disk before the
    // program starts.
    if (run.prepare)
        run.prepare(dir);
    // Drive C: is this test's fresh folder, which is why C:\NOWHERE cannot be found there.
    const auto r = kavro::test::runHeadless(
        kavro::test::builtProgram("kavro"), script, dir,
        {"clock.mode=virtual", "com1.attach=none", "drives.C=" + dir.path().string()}, {},
        std::chrono::seconds(60));
    // Stops here on a failed run, before any picture is compared.
    ASSERT_EQ(r.exitCode, 0) << run.script << "\n" << r.out << r.err;
    kavro::test::expectScreensAsInDocs(dir, run.pictures, run.blinking);
    for (const FramedPicture& framed : run.framed) {
        kavro::test::expectFrameWhole(dir, framed.picture, framed.frame);
    }
}

// The range excludes its end, so it gives 0, 1 and 2, one for each row of runs(); a new row is
// tested only once the end is raised too.
INSTANTIATE_TEST_SUITE_P(Runs, GoldenScreens, testing::Range<size_t>(0, 3),
                         [](const testing::TestParamInfo<size_t>& param) {
                             // Test names may not contain dots or dashes: "error-box.script"
                             // becomes "errorbox". Script names must still differ after this.
                             std::string name = runs().at(param.param).script;
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
