// End-to-end calls: kavro headless, its phone book window, the dialer and
// the real kavro-modem process dialling telnet servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/ConfigRecord.h"
#include "phonebook/PhoneEntry.h"
#include "tests/support/KavroRig.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/ProgramRun.h"

namespace {

using kavro::test::LeaveProgram;
using kavro::test::LoopbackServer;
using kavro::test::putText;
using kavro::test::RunResult;
using kavro::test::TempDir;
using kavro::test::TitleDismissed;
using kavro::test::WaitOnline;
using phonebook::EntryLayout::RecordBytes;

phonebook::PhoneEntry makeEntry(std::string_view name, std::string_view phone, uint16_t total) {
    phonebook::PhoneEntry e;
    putText(e.name(), name);
    putText(e.phone(), phone);
    putText(e.dialString(), "ATDT");
    putText(e.memo(), "sysop is Kim");
    const std::array<uint8_t, 7> comm{1, 3, 1, 1, 1, 3, 2};
    std::copy(comm.begin(), comm.end(), e.commSettings().begin());
    e.setTotal(total);
    e.setDefaultSettings(1);
    return e;
}

void writeBook(const TempDir& dir, const std::vector<phonebook::PhoneEntry>& entries) {
    std::string bytes;
    for (const auto& e : entries) bytes.append(e.bytes.begin(), e.bytes.end());
    dir.write("KAVRO.FON", bytes);
}

// Real time by default: texts shown only during a pause (ABORT) must stay
// on screen long enough for the script to see them, and a call through the
// modem process must not see its minute for a result pass in virtual time
// while the modem works in real time.
RunResult runKavro(const TempDir& dir, const std::string& script, bool virtualClock = false) {
    // The modem's cable socket in this test's own directory.
    std::vector<std::string> settings{kavro::test::modemSocketSetting(dir)};
    if (virtualClock) settings.push_back("clock.mode=virtual");
    return kavro::test::runHeadless(kavro::test::builtProgram("kavro"), script, dir, settings, {},
                                    std::chrono::seconds(120));
}

// Settings with a Dial String, for new entries and manual calls.
void writeConfig(const TempDir& dir, uint8_t baudOption = 3) {
    kavro::test::writeSettings(dir, [&](config::ConfigRecord& record) {
        putText(record.field(config::Field::DialString), "ATDT");
        record.setOption(config::Field::BaudRate, baudOption);
    });
}

phonebook::PhoneEntry storedEntry(const std::string& book, size_t slot) {
    phonebook::PhoneEntry e;
    if (book.size() >= (slot + 1) * RecordBytes) {
        std::copy_n(book.begin() + static_cast<std::ptrdiff_t>(slot * RecordBytes), RecordBytes, e.bytes.begin());
    }
    return e;
}

std::string trimmed(std::span<const uint8_t> field) {
    std::string s(field.begin(), field.end());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

const std::string OpenPhoneBook = std::string("settime 2026-03-14 10:00\n") + TitleDismissed +
                                  "key Alt-D\nwaittext 150 9 \"Name\"\n";

TEST(DialRun, PhoneBookCallConnectsAndIsStamped) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "Welcome to Loopback BBS\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-dial");
    const std::string phone = "127.0.0.1:" + std::to_string(server->port());
    writeBook(dir, {makeEntry("Loopback BBS", phone, 41)});

    std::string script = OpenPhoneBook;
    script += "waittext 182 9 \"Loopback BBS\"\n";
    script += "key Enter\n";
    script += "waittext 64 0 \"Welcome to Loopback BBS\" timeout 30s\n";
    script += WaitOnline;
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(server->waitForClient(std::chrono::seconds(1)));

    const std::string book = dir.read("KAVRO.FON");
    ASSERT_EQ(book.size(), RecordBytes);
    phonebook::PhoneEntry stored;
    std::copy(book.begin(), book.end(), stored.bytes.begin());
    EXPECT_EQ(stored.total(), 42);
    const phonebook::CallDate date = stored.lastCall();
    EXPECT_EQ(date.year, 2026);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 14);
    // The call is kept by the modem after kavro leaves; end it from here.
    server->hangUp();
}

TEST(DialRun, BusyRedialsUntilEscAborts) {
    const uint16_t port = kavro::test::closedPort();
    ASSERT_NE(port, 0);
    TempDir dir("kavro-e2e-dial");
    writeBook(dir, {makeEntry("Nobody Home", "127.0.0.1:" + std::to_string(port), 0)});

    std::string script = OpenPhoneBook;
    script += "key Enter\n";
    script += "waittext 80 33 \"Nobody Home\" timeout 20s\n";
    script += "waittext 116 33 \"BUSY\" timeout 20s\n";
    script += "waittext 98 33 \"2\" timeout 30s\n";
    script += "key Esc\n";
    script += "waittext 116 33 \"ABORT\" timeout 20s\n";
    // The list comes back; a manual dial of nothing from it is not needed.
    script += "waitgone 116 33 \"ABORT\" timeout 20s\n";
    script += "waittext 182 9 \"Nobody Home\"\n";
    script += "key Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // An aborted call stamps nothing.
    const std::string book = dir.read("KAVRO.FON");
    ASSERT_EQ(book.size(), RecordBytes);
    phonebook::PhoneEntry stored;
    std::copy(book.begin(), book.end(), stored.bytes.begin());
    EXPECT_EQ(stored.total(), 0);
}

TEST(DialRun, NewEntryEditedInSlot9IsSavedAndDials) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "Hello from slot nine\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-dial");
    writeConfig(dir);
    const std::string phone = "127.0.0.1:" + std::to_string(server->port());

    std::string script = OpenPhoneBook;
    script += "key Down Down Down Down Down Down Down Down\n";
    script += "type \"e\"\nwaittext 184 4 \"Dial String\"\n";
    // The new entry starts with the configuration's Dial String.
    script += "waittext 184 19 \"ATDT\"\n";
    script += "type \"Slot Nine\\r" + phone + "\\r\\rnew one\\r\"\n";
    script += "waittext 180 59 \"Yes\"\nkey Enter\n";
    script += "waittext 310 9 \"Slot Nine\"\n";
    // Enter would run "Edit" again, the command last chosen.
    script += "type \"d\"\n";
    script += "waittext 64 0 \"Hello from slot nine\" timeout 30s\n";
    script += WaitOnline;
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

    const std::string book = dir.read("KAVRO.FON");
    ASSERT_EQ(book.size(), 9 * RecordBytes);
    for (size_t slot = 0; slot < 8; ++slot) {
        EXPECT_TRUE(storedEntry(book, slot).empty()) << slot;
    }
    const phonebook::PhoneEntry e = storedEntry(book, 8);
    EXPECT_EQ(trimmed(e.name()), "Slot Nine");
    EXPECT_EQ(trimmed(e.phone()), phone);
    EXPECT_EQ(trimmed(e.dialString()), "ATDT");
    EXPECT_EQ(trimmed(e.memo()), "new one");
    EXPECT_EQ(e.defaultSettings(), 1);
    const std::vector<uint8_t> comm(e.commSettings().begin(), e.commSettings().end());
    EXPECT_EQ(comm, (std::vector<uint8_t>{1, 3, 1, 1, 1, 3, 2}));
    EXPECT_EQ(e.total(), 1);
    server->hangUp();
}

// Without a KAVRO.INI the Dial String setting is blank: the number is
// dialled with ATDT.
TEST(DialRun, ManualCallConnectsWithoutStampingAnEntry) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "Manual caller welcome\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-dial");
    const auto listed = makeEntry("Listed", "127.0.0.1:1", 7);
    writeBook(dir, {listed});

    std::string script = OpenPhoneBook;
    script += "type \"m\"\nwaittext 98 24 \"Attempt\"\n";
    script += "type \"127.0.0.1:" + std::to_string(server->port()) + "\\r\"\n";
    script += "waittext 64 0 \"Manual caller welcome\" timeout 30s\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string book = dir.read("KAVRO.FON");
    EXPECT_EQ(book, std::string(listed.bytes.begin(), listed.bytes.end()));
    server->hangUp();
}

TEST(DialRun, DamagedEntryDialsWithBuiltInValuesOfItsBadFields) {
    auto server = LoopbackServer::start(LoopbackServer::Mode::Telnet, "Damaged but dialled\r\n");
    ASSERT_TRUE(server);
    TempDir dir("kavro-e2e-dial");
    // The configuration says 9600: the entry's bad rate must not fall back to it.
    writeConfig(dir, 5);
    auto entry = makeEntry("Damaged", "127.0.0.1:" + std::to_string(server->port()), 0);
    const std::array<uint8_t, 7> bad{9, 0, 7, 3, 3, 0, 5};
    std::copy(bad.begin(), bad.end(), entry.commSettings().begin());
    entry.setDefaultSettings(2);
    writeBook(dir, {entry});

    std::string script = OpenPhoneBook;
    script += "waittext 6 69 \"9600 N 8 1\"\n";
    script += "key Enter\n";
    script += "waittext 64 0 \"Damaged but dialled\" timeout 30s\n";
    script += "waittext 6 69 \"2400 N 8 1\"\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    server->hangUp();
}

TEST(DialRun, DeleteAsksWithNoFirst) {
    TempDir dir("kavro-e2e-dial");
    const auto first = makeEntry("First", "1", 0);
    const auto second = makeEntry("Second", "2", 0);
    const auto third = makeEntry("Third", "3", 0);
    writeBook(dir, {first, second, third});

    std::string script = OpenPhoneBook;
    script += "key Down\ntype \"l\"\n";
    script += "waittext 80 37 \"Second\"\nwaittext 116 29 \"No\"\n";
    script += "key Enter\nwaitgone 80 28 \"Delete\"\n";
    script += "waittext 198 9 \"Second\"\n";
    script += "type \"L\"\nwaittext 116 34 \"Yes\"\nkey Right Enter\n";
    script += "waittext 198 9 \"Third \"\n";
    // Row 4 is beyond the count now: deLete does nothing there.
    script += "key Down Down\ntype \"l\"\nwait 300ms\n";
    script += "key Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string expected(first.bytes.begin(), first.bytes.end());
    expected.append(third.bytes.begin(), third.bytes.end());
    EXPECT_EQ(dir.read("KAVRO.FON"), expected);
}

// Clicks: a second click on the very same pixel of a row dials it, one a
// pixel away only moves the bar; CANCEL aborts; a click on "deLete" asks
// with OK/CANCEL.
TEST(DialRun, MouseDialCancelAndDelete) {
    const uint16_t port = kavro::test::closedPort();
    ASSERT_NE(port, 0);
    TempDir dir("kavro-e2e-dial");
    const auto first = makeEntry("First", "1", 0);
    const auto second = makeEntry("Second", "2", 0);
    const auto closed = makeEntry("Closed", "127.0.0.1:" + std::to_string(port), 0);
    writeBook(dir, {first, second, closed});

    std::string script = OpenPhoneBook;
    script += "mouse click left 200 215\nwait 100ms\nmouse click left 201 215\nwait 300ms\n";
    // Not dialled: the editor opens on the row the clicks chose.
    script += "type \"e\"\nwaittext 148 19 \"Closed\"\nkey Esc\nwaitgone 148 19 \"Closed\"\n";
    script += "mouse click left 201 215\n";
    script += "waittext 80 33 \"Closed\" timeout 20s\nwaittext 116 33 \"BUSY\" timeout 20s\n";
    script += "mouse click left 570 460\nwaittext 116 33 \"ABORT\" timeout 20s\n";
    script += "waitgone 116 33 \"ABORT\" timeout 20s\n";
    script += "mouse click left 200 465\nwaittext 80 37 \"Closed\"\nwaittext 452 69 \"CANCEL\"\n";
    script += "mouse click left 510 460\nwaitgone 80 28 \"Delete\"\n";
    script += "key Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string expected(first.bytes.begin(), first.bytes.end());
    expected.append(second.bytes.begin(), second.bytes.end());
    EXPECT_EQ(dir.read("KAVRO.FON"), expected);
}

// Default-Settings "No" runs the entry's own communication choosers; Esc in
// the Name field leaves without storing what was typed.
TEST(DialRun, EditorKeepsItsOwnSettingsAndEscInNameStoresNothing) {
    TempDir dir("kavro-e2e-dial");
    const auto entry = makeEntry("Own Settings", "1", 5);
    writeBook(dir, {entry});

    std::string script = OpenPhoneBook;
    script += "type \"e\"\nwaittext 148 19 \"Own Settings\"\n";
    script += "type \"X\\r\"\nkey Esc\nkey Esc\nwaitgone 148 4 \"Name\"\n";
    script += "waittext 182 9 \"Own Settings\"\n";
    script += "type \"e\"\nwaittext 148 19 \"Own Settings\"\n";
    script += "key Enter Enter Enter Enter\nwaittext 180 59 \"Yes\"\ntype \"n\"\n";
    script += "waittext 238 15 \"Baud Rate\"\n";
    script += "key Enter\nkey Down Down Enter\nkey Enter Enter Enter Enter\nkey Right Left Enter\n";
    script += "waitgone 238 15 \"Baud Rate\"\nwaittext 182 9 \"Own Settings\"\n";
    script += "key Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const phonebook::PhoneEntry e = storedEntry(dir.read("KAVRO.FON"), 0);
    EXPECT_EQ(trimmed(e.name()), "Own Settings");
    EXPECT_EQ(e.defaultSettings(), 2);
    const std::vector<uint8_t> comm(e.commSettings().begin(), e.commSettings().end());
    EXPECT_EQ(comm, (std::vector<uint8_t>{1, 5, 1, 1, 1, 3, 2}));
    EXPECT_EQ(e.total(), 5);
}

// Clicks in the editor: "No" shows the choosers, a click on a choice sets
// it, OK saves.
TEST(DialRun, EditorByMouse) {
    TempDir dir("kavro-e2e-dial");
    writeBook(dir, {makeEntry("Clicked", "1", 0)});

    std::string script = OpenPhoneBook;
    script += "type \"e\"\nwaittext 148 19 \"Clicked\"\n";
    script += "mouse click left 525 185\nwaittext 238 15 \"Baud Rate\"\n";
    script += "mouse click left 150 340\nwait 200ms\n";
    script += "mouse click left 510 460\nwaitgone 238 15 \"Baud Rate\"\n";
    script += "waittext 182 9 \"Clicked\"\nkey Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const phonebook::PhoneEntry e = storedEntry(dir.read("KAVRO.FON"), 0);
    EXPECT_EQ(e.defaultSettings(), 2);
    const std::vector<uint8_t> comm(e.commSettings().begin(), e.commSettings().end());
    EXPECT_EQ(comm, (std::vector<uint8_t>{1, 5, 1, 1, 1, 3, 2}));
}

// The paging keys in the window: End shows 487-500, PgUp and PgDn move by
// 13 within 1-487, Home goes back to the first entry.
TEST(DialRun, PagingKeysMoveTheList) {
    TempDir dir("kavro-e2e-dial");
    writeBook(dir, {makeEntry("Only One", "1", 0)});
    std::string script = OpenPhoneBook;
    script += "key End\nwaittext 182 4 \"487\"\nwaittext 390 4 \"500\"\n";
    script += "key PgUp\nwaittext 182 4 \"474\"\n";
    script += "key PgDn\nwaittext 182 4 \"487\"\n";
    script += "key Home\nwaittext 182 4 \"  1\"\nwaittext 182 9 \"Only One\"\n";
    script += "key PgDn Down\nwaittext 182 4 \" 14\"\n";
    script += "key Esc\n";
    script += LeaveProgram;
    const RunResult r = runKavro(dir, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

}  // namespace
