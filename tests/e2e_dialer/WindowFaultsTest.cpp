// The phone book window as a user met it: what the editor leaves on screen,
// the delete box answering clicks, and the dial window's CANCEL word.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pc/ScreenCapture.h"
#include "phonebook/PhoneEntry.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;

phonebook::PhoneEntry makeEntry(std::string_view name, std::string_view phone) {
    phonebook::PhoneEntry e;
    putText(e.name(), name);
    putText(e.phone(), phone);
    putText(e.dialString(), "ATDT");
    const std::array<uint8_t, 7> comm{1, 3, 1, 1, 1, 3, 2};
    std::copy(comm.begin(), comm.end(), e.commSettings().begin());
    e.setDefaultSettings(1);
    return e;
}

std::string bookOf(const std::vector<phonebook::PhoneEntry>& entries) {
    std::string bytes;
    for (const auto& e : entries) bytes.append(e.bytes.begin(), e.bytes.end());
    return bytes;
}

RunResult runKavro(const TempDir& dir, const std::string& script, bool virtualClock) {
    std::vector<std::string> settings{kavro::test::modemSocketSetting(dir)};
    if (virtualClock)
        settings.push_back("clock.mode=virtual");
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    std::chrono::seconds(120));
}

const std::string OpenPhoneBook =
    std::string(kavro::test::TitleDismissed) + "key Alt-D\nwaittext 150 9 \"Name\"\n";
// Esc closes the phone book window first.
const std::string LeaveProgram = std::string("key Esc\n") + kavro::test::LeaveProgram;

// Esc in the Phone field goes back to Name and the field shows the stored
// number again, not what was typed; the page frame's bottom edge (its inner
// line is pixel row 423) is whole while the editor is open and after it.
TEST(PhoneBookWindow, EditorLeavesTheFrameAndTheStoredTextOnScreen) {
    TempDir dir("kavro-e2e-window");
    dir.write("KAVRO.FON", bookOf({makeEntry("Kept", "5551234")}));
    std::string script = OpenPhoneBook;
    script += "screenshot list.png\n";
    script += "type \"e\"\nwaittext 148 19 \"Kept\"\n";
    script += "key Enter\ntype \"XYZ\"\nwaittext 166 19 \"XYZ\"\nkey Esc\n";
    script += "waitgone 166 19 \"XYZ\"\nwait 200ms\nscreenshot escaped.png\n";
    script += "key Esc\nwaitgone 148 4 \"Name\"\nscreenshot closed.png\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    pc::IndexedFrame list{};
    pc::IndexedFrame escaped{};
    pc::IndexedFrame closed{};
    ASSERT_TRUE(pc::loadPng(dir / "list.png", list));
    ASSERT_TRUE(pc::loadPng(dir / "escaped.png", escaped));
    ASSERT_TRUE(pc::loadPng(dir / "closed.png", closed));
    EXPECT_EQ(pc::readText(escaped, 166, 19, 20), "5551234             ");
    for (int x = 8; x < 632; ++x) {
        ASSERT_EQ(list[423 * 640 + x], 1) << x;
        EXPECT_EQ(escaped[423 * 640 + x], 1) << x;
        EXPECT_EQ(closed[423 * 640 + x], 1) << x;
    }
    EXPECT_EQ(dir.read("KAVRO.FON"), bookOf({makeEntry("Kept", "5551234")}));
}

// "l" asks with "No" and "Yes": both answer a click.
TEST(PhoneBookWindow, DeleteAskedByKeyTakesClicksOnNoAndYes) {
    TempDir dir("kavro-e2e-window");
    const auto first = makeEntry("First", "1");
    const auto second = makeEntry("Second", "2");
    dir.write("KAVRO.FON", bookOf({first, second}));
    std::string script = OpenPhoneBook;
    script += "type \"l\"\nwaittext 116 34 \"Yes\"\n";
    script += "mouse click left 236 122\nwaitgone 80 28 \"Delete\"\n";
    script += "waittext 182 9 \"First\"\n";
    script += "type \"l\"\nwaittext 116 34 \"Yes\"\n";
    script += "mouse click left 284 122\nwaitgone 80 28 \"Delete\"\n";
    script += "waittext 182 9 \"Second\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(dir.read("KAVRO.FON"), bookOf({second}));
}

// While dialling, the only panel is CANCEL's own, its word at column 70:
// a click on the word's last letters aborts the call.
TEST(PhoneBookWindow, CancelWordOfTheDialWindowIsClickableToItsEnd) {
    const uint16_t port = kavro::test::closedPort();
    ASSERT_NE(port, 0);
    TempDir dir("kavro-e2e-window");
    dir.write("KAVRO.FON", bookOf({makeEntry("Closed", "127.0.0.1:" + std::to_string(port))}));
    std::string script = OpenPhoneBook;
    script += "key Enter\nwaittext 116 33 \"BUSY\" timeout 20s\n";
    script += "mouse click left 605 460\nwaittext 116 33 \"ABORT\" timeout 20s\n";
    script += "waitgone 116 33 \"ABORT\" timeout 20s\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, false);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
