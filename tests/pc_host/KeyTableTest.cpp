/*
 * Checks how SDL key presses, typed text and script key names become BIOS keyboard entries, each a
 * character with a scan code. A press goes through translateKeyDown, which gives an entry to push
 * or another action; letters it ignores are expected as text, which passes through utf8ToCp437 and
 * then entryForCharacter. Script names take a detour: parseKeyName yields an SDL key with
 * modifiers, and these go to the same translateKeyDown. The tests are table driven and share no
 * state, so a new case is a new row.
 */
#include <gtest/gtest.h>

#include "pc/Cp437.h"
#include "pc/host/KeyTable.h"

namespace pc {
namespace {

// One press and its expected result. The entry counts only when the action is Push, so rows with
// another action leave it empty.
struct KeyCase {
    const char* name;
    SDL_Keycode key;
    uint16_t modifiers;
    HostKeyAction action;
    KeyEntry entry;
    // Defaults to false so that only the Ins row has to name it, yet it is compared for every row.
    bool togglesInsert = false;
};

// Keys without a character have 0x00 there and are told apart by scan code. Function keys count up
// from a base for each modifier: F1 is 0x3B, so F10 is 0x3B + 9 = 0x44. Control letters count from
// 1, so Ctrl-Z is 26, or 0x1A.
const KeyCase KeyCases[] = {
    {"Alt-X", SDLK_x, KMOD_LALT, HostKeyAction::Push, {0x00, 0x2D}},
    {"Alt-D", SDLK_d, KMOD_RALT, HostKeyAction::Push, {0x00, 0x20}},
    {"Alt-Q", SDLK_q, KMOD_LALT | KMOD_LSHIFT, HostKeyAction::Push, {0x00, 0x10}},
    {"Alt-1", SDLK_1, KMOD_LALT, HostKeyAction::Push, {0x00, 0x78}},
    {"Alt-0", SDLK_0, KMOD_LALT, HostKeyAction::Push, {0x00, 0x81}},
    {"Ctrl-A", SDLK_a, KMOD_LCTRL, HostKeyAction::Push, {0x01, 0x1E}},
    {"Ctrl-C", SDLK_c, KMOD_RCTRL, HostKeyAction::Push, {0x03, 0x2E}},
    {"Ctrl-Z", SDLK_z, KMOD_LCTRL, HostKeyAction::Push, {0x1A, 0x2C}},
    {"Ctrl-[", SDLK_LEFTBRACKET, KMOD_LCTRL, HostKeyAction::Push, {0x1B, 0x1A}},
    {"F1", SDLK_F1, KMOD_NONE, HostKeyAction::Push, {0x00, 0x3B}},
    {"F10", SDLK_F10, KMOD_NONE, HostKeyAction::Push, {0x00, 0x44}},
    {"Shift-F1", SDLK_F1, KMOD_LSHIFT, HostKeyAction::Push, {0x00, 0x54}},
    {"Ctrl-F10", SDLK_F10, KMOD_LCTRL, HostKeyAction::Push, {0x00, 0x67}},
    {"Alt-F3", SDLK_F3, KMOD_LALT, HostKeyAction::Push, {0x00, 0x6A}},
    {"Home", SDLK_HOME, KMOD_NONE, HostKeyAction::Push, {0x00, 0x47}},
    {"Up", SDLK_UP, KMOD_NONE, HostKeyAction::Push, {0x00, 0x48}},
    {"PgUp", SDLK_PAGEUP, KMOD_NONE, HostKeyAction::Push, {0x00, 0x49}},
    {"Left", SDLK_LEFT, KMOD_NONE, HostKeyAction::Push, {0x00, 0x4B}},
    {"Right", SDLK_RIGHT, KMOD_NONE, HostKeyAction::Push, {0x00, 0x4D}},
    {"End", SDLK_END, KMOD_NONE, HostKeyAction::Push, {0x00, 0x4F}},
    {"Down", SDLK_DOWN, KMOD_NONE, HostKeyAction::Push, {0x00, 0x50}},
    {"PgDn", SDLK_PAGEDOWN, KMOD_NONE, HostKeyAction::Push, {0x00, 0x51}},
    {"Ctrl-PgDn", SDLK_PAGEDOWN, KMOD_LCTRL, HostKeyAction::Push, {0x00, 0x76}},
    {"Ins", SDLK_INSERT, KMOD_NONE, HostKeyAction::Push, {0x00, 0x52}, true},
    {"Del", SDLK_DELETE, KMOD_NONE, HostKeyAction::Push, {0x00, 0x53}},
    {"Keypad 8 without Num Lock", SDLK_KP_8, KMOD_NONE, HostKeyAction::Push, {0x00, 0x48}},
    {"Keypad 8 with Num Lock types", SDLK_KP_8, KMOD_NUM, HostKeyAction::Ignore, {}},
    {"Keypad Enter", SDLK_KP_ENTER, KMOD_NUM, HostKeyAction::Push, {0x0D, 0x1C}},
    {"Enter", SDLK_RETURN, KMOD_NONE, HostKeyAction::Push, {0x0D, 0x1C}},
    {"Esc", SDLK_ESCAPE, KMOD_NONE, HostKeyAction::Push, {0x1B, 0x01}},
    {"Backspace", SDLK_BACKSPACE, KMOD_NONE, HostKeyAction::Push, {0x08, 0x0E}},
    {"Tab", SDLK_TAB, KMOD_NONE, HostKeyAction::Push, {0x09, 0x0F}},
    {"Shift-Tab", SDLK_TAB, KMOD_LSHIFT, HostKeyAction::Push, {0x00, 0x0F}},
    {"Alt-Enter toggles full screen", SDLK_RETURN, KMOD_LALT, HostKeyAction::ToggleFullScreen, {}},
    {"Print Screen", SDLK_PRINTSCREEN, KMOD_NONE, HostKeyAction::PrintScreen, {}},
    {"plain letter comes as text", SDLK_a, KMOD_NONE, HostKeyAction::Ignore, {}},
    {"shifted letter comes as text", SDLK_a, KMOD_LSHIFT, HostKeyAction::Ignore, {}},
    {"AltGr letter comes as text", SDLK_q, KMOD_RALT | KMOD_MODE, HostKeyAction::Ignore, {}},
};

TEST(KeyTable, TranslatesHostKeysToBiosEntries) {
    for (const KeyCase& c : KeyCases) {
        SCOPED_TRACE(c.name);
        const HostKey got = translateKeyDown(c.key, c.modifiers);
        EXPECT_EQ(got.action, c.action);
        if (c.action == HostKeyAction::Push) {
            EXPECT_EQ(got.entry.character, c.entry.character);
            EXPECT_EQ(got.entry.scanCode, c.entry.scanCode);
        }
        EXPECT_EQ(got.togglesInsert, c.togglesInsert);
    }
}

// Shifted and plain characters of one key share its scan code: 'a' and 'A' both carry 0x1E.
// Characters with no key on a US keyboard, such as é, carry scan code 0.
TEST(KeyTable, TypedCharactersCarryUsScanCodes) {
    const struct {
        std::string utf8;
        KeyEntry entry;
    } cases[] = {
        {"a", {0x61, 0x1E}},  {"A", {0x41, 0x1E}},    {"1", {0x31, 0x02}}, {"!", {0x21, 0x02}},
        {" ", {0x20, 0x39}},  {"~", {0x7E, 0x29}},    {"é", {0x82, 0x00}}, {"Ä", {0x8E, 0x00}},
        {"\r", {0x0D, 0x1C}}, {"\x1b", {0x1B, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string cp437 = utf8ToCp437(c.utf8);
        // One typed character must become one byte, even é, which is two bytes in UTF-8; the index
        // below relies on it.
        ASSERT_EQ(cp437.size(), 1u);
        EXPECT_EQ(entryForCharacter(static_cast<uint8_t>(cp437[0])), c.entry);
    }
}

TEST(KeyTable, Cp437CoversTheUpperHalfBothWays) {
    EXPECT_EQ(utf8ToCp437("é"), "\x82");
    EXPECT_EQ(utf8ToCp437("╔═╗"), "\xC9\xCD\xBB");
    EXPECT_EQ(utf8ToCp437("€"), "?");     // not in code page 437
    EXPECT_EQ(utf8ToCp437("\xC3"), "?");  // truncated UTF-8
    // The counter is an int because a byte would wrap at 0xFF and the loop would not end. A full
    // round trip also shows that no two upper bytes share a UTF-8 form.
    for (int b = 0x80; b < 0x100; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp437(cp437ToUtf8(byte)), byte) << b;
    }
}

TEST(KeyTable, ParsesScriptKeyNames) {
    const struct {
        const char* name;
        KeyEntry entry;
    } cases[] = {
        {"Alt-X", {0x00, 0x2D}},  {"alt-x", {0x00, 0x2D}},     {"F1", {0x00, 0x3B}},
        {"PgDn", {0x00, 0x51}},   {"PageUp", {0x00, 0x49}},    {"Esc", {0x1B, 0x01}},
        {"Enter", {0x0D, 0x1C}},  {"Ctrl-Home", {0x00, 0x77}}, {"Shift-Tab", {0x00, 0x0F}},
        {"Ctrl-C", {0x03, 0x2E}}, {"Alt-F10", {0x00, 0x71}},   {"Del", {0x00, 0x53}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto named = parseKeyName(c.name);
        // Fatal, because the optional is dereferenced next.
        ASSERT_TRUE(named);
        EXPECT_EQ(translateKeyDown(named->key, named->modifiers).entry, c.entry);
    }
    // A modifier needs a key after it, and a name must match whole: "Enterprise" may not pass as
    // Enter.
    for (const char* bad : {"", "Alt-", "F13", "Hyper-X", "Enterprise"}) {
        EXPECT_FALSE(parseKeyName(bad)) << bad;
    }
}

}  // namespace
}  // namespace pc
