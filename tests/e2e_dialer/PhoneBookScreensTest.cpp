// The phone book's pictures in docs/screens, taken again and compared pixel
// for pixel: the list, the entry editor and the dial window after BUSY.
// scripts/screens.sh retakes them when a change is meant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/ScreenCapture.h"
#include "phonebook/PhoneEntry.h"
#include "tests/support/GoldenScreens.h"
#include "tests/support/KavroRig.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::putText;
using kavro::test::TempDir;

struct ShownEntry {
    std::string_view name;
    std::string_view phone;
    std::string_view memo;
    std::array<uint8_t, 7> comm;
    phonebook::CallDate lastCall;
    uint16_t total;
    uint8_t defaultSettings;
};

// "The Cave" dials 127.0.0.1:2, where nothing listens: the modem says BUSY.
constexpr std::array<ShownEntry, 4> Entries{{
    {"Dark Realms BBS",
     "darkrealms.example:2",
     "door games",
     {1, 3, 1, 1, 1, 3, 2},
     {2026, 3, 2},
     17,
     1},
    {"The Cave", "127.0.0.1:2", "ZMODEM files area", {1, 5, 1, 1, 1, 2, 2}, {2026, 2, 11}, 3, 2},
    {"Retro Hub",
     "555-1234",
     "alias in kavro-pc.ini",
     {1, 3, 1, 1, 1, 3, 2},
     {2025, 12, 24},
     128,
     1},
    {"Amiga Corner", "amiga.example:2323", "", {1, 3, 1, 1, 1, 3, 2}, {1980, 1, 1}, 0, 1},
}};

std::string phoneBook() {
    std::string bytes;
    for (const ShownEntry& shown : Entries) {
        phonebook::PhoneEntry e;
        putText(e.name(), shown.name);
        putText(e.phone(), shown.phone);
        putText(e.dialString(), "ATDT");
        putText(e.memo(), shown.memo);
        std::copy(shown.comm.begin(), shown.comm.end(), e.commSettings().begin());
        e.setLastCall(shown.lastCall);
        e.setTotal(shown.total);
        e.setDefaultSettings(shown.defaultSettings);
        bytes.append(e.bytes.begin(), e.bytes.end());
    }
    return bytes;
}

std::string readSource(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PhoneBookScreens, TheListTheEditorAndTheDialWindowLookAsInTheDocs) {
    const std::filesystem::path source(KAVRO_SOURCE_DIR);
    const std::string script = readSource(source / "tests/e2e_dialer/phonebook-screens.script");
    ASSERT_FALSE(script.empty());
    TempDir dir("kavro-e2e-screens");
    dir.write("KAVRO.FON", phoneBook());
    // Real time: the modem process dials while the program waits.
    const auto r =
        kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir,
                                 {kavro::test::modemSocketSetting(dir)},
                                 {}, std::chrono::seconds(60));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    kavro::test::expectScreensAsInDocs(
        dir, {"phonebook-list.png", "phonebook-editor.png", "phonebook-dial.png"});
    // The page frame, x 5-634 by y 56-425, blue with a light blue middle line:
    // the mascot at its top edge and the editor leave it whole.
    for (const char* name : {"phonebook-list.png", "phonebook-editor.png"}) {
        kavro::test::expectFrameWhole(dir, name, {5, 634, 56, 425, 1});
    }
}

}  // namespace
