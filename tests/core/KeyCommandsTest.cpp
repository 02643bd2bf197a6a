// The command-key table of the main loop.

#include <gtest/gtest.h>

#include "core/KeyCommands.h"

namespace core {
namespace {

// Checks how keyboard scan codes map to main-loop commands, and two helpers beside that mapping.
// Each table row goes through actionForScanCode, and the command, macro number and pointer flag
// that come back are compared separately, so one wrong field does not hide another. Two plain
// tests then check the bytes a cursor command sends and which key records count as extended.
struct KeyCase {
    uint8_t scanCode;
    KeyCommand command;
    // Stays 0 unless the command is Macro; then it is the scan code less 0x3A, so 0x3B gives 1,
    // 0x40 gives 6 and 0x44 gives 10.
    uint8_t macro;
    bool hidesPointer;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, ScanCodeGivesCommand) {
    const KeyCase& c = GetParam();
    const KeyAction a = actionForScanCode(c.scanCode);
    EXPECT_EQ(a.command, c.command);
    EXPECT_EQ(a.macroNumber, c.macro);
    EXPECT_EQ(a.hidesPointer, c.hidesPointer);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    ::testing::Values(
        KeyCase{0x24, KeyCommand::DosShell, 0, true}, KeyCase{0x20, KeyCommand::PhoneBook, 0, true},
        KeyCase{0x1E, KeyCommand::AnswerMode, 0, true},
        KeyCase{0x14, KeyCommand::TerminalMenu, 0, true},
        KeyCase{0x23, KeyCommand::HangUp, 0, true}, KeyCase{0x26, KeyCommand::LogFile, 0, true},
        KeyCase{0x1F, KeyCommand::SetupMenu, 0, true}, KeyCase{0x32, KeyCommand::MainMenu, 0, true},
        KeyCase{0x2E, KeyCommand::CommunicationPage, 0, true},
        KeyCase{0x30, KeyCommand::ScrollBack, 0, true}, KeyCase{0x49, KeyCommand::Upload, 0, true},
        KeyCase{0x51, KeyCommand::Download, 0, true}, KeyCase{0x2D, KeyCommand::ExitMenu, 0, true},
        KeyCase{0x48, KeyCommand::CursorUp, 0, false},
        KeyCase{0x50, KeyCommand::CursorDown, 0, false},
        KeyCase{0x4D, KeyCommand::CursorRight, 0, false},
        KeyCase{0x4B, KeyCommand::CursorLeft, 0, false}, KeyCase{0x3B, KeyCommand::Macro, 1, false},
        KeyCase{0x44, KeyCommand::Macro, 10, false}, KeyCase{0x40, KeyCommand::Macro, 6, false},
        // F11, F12, Shift-, Ctrl- and Alt-F1, Home, Alt-Q: nothing.
        KeyCase{0x85, KeyCommand::None, 0, false}, KeyCase{0x86, KeyCommand::None, 0, false},
        KeyCase{0x54, KeyCommand::None, 0, false}, KeyCase{0x5E, KeyCommand::None, 0, false},
        KeyCase{0x68, KeyCommand::None, 0, false}, KeyCase{0x47, KeyCommand::None, 0, false},
        KeyCase{0x10, KeyCommand::None, 0, false}));

// MainMenu shows that a command other than a cursor key yields an empty string, not an error.
TEST(KeyTable, CursorKeysSendAnsiSequences) {
    EXPECT_EQ(cursorKeySequence(KeyCommand::CursorUp), "\x1b[A");
    EXPECT_EQ(cursorKeySequence(KeyCommand::CursorDown), "\x1b[B");
    EXPECT_EQ(cursorKeySequence(KeyCommand::CursorRight), "\x1b[C");
    EXPECT_EQ(cursorKeySequence(KeyCommand::CursorLeft), "\x1b[D");
    EXPECT_TRUE(cursorKeySequence(KeyCommand::MainMenu).empty());
}

// Each pair is the character, then the scan code. A first byte of 0xE0 does not decide alone: with
// scan code 0x48 the key is extended, with 0x00 it is the character itself.
TEST(KeyTable, ExtendedKeysIncludeGreyKeysButNotCharacter224) {
    EXPECT_TRUE(isExtendedKey({0x00, 0x48}));
    EXPECT_TRUE(isExtendedKey({0xE0, 0x48}));
    EXPECT_FALSE(isExtendedKey({0xE0, 0x00}));
    EXPECT_FALSE(isExtendedKey({0x1B, 0x01}));  // Esc is sent as a character
}

}  // namespace
}  // namespace core
