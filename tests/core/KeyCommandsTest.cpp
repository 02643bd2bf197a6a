// The command-key table of the main loop.

#include <gtest/gtest.h>

#include "core/KeyCommands.h"

namespace core {
namespace {

struct KeyCase {
    uint8_t scanCode;
    Command command;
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
    ::testing::Values(KeyCase{0x24, Command::DosShell, 0, true}, KeyCase{0x20, Command::PhoneBook, 0, true},
                      KeyCase{0x1E, Command::AnswerMode, 0, true}, KeyCase{0x14, Command::TerminalMenu, 0, true},
                      KeyCase{0x23, Command::HangUp, 0, true}, KeyCase{0x26, Command::LogFile, 0, true},
                      KeyCase{0x1F, Command::SetupMenu, 0, true}, KeyCase{0x32, Command::MainMenu, 0, true},
                      KeyCase{0x2E, Command::CommunicationPage, 0, true},
                      KeyCase{0x30, Command::ScrollBack, 0, true}, KeyCase{0x49, Command::Upload, 0, true},
                      KeyCase{0x51, Command::Download, 0, true}, KeyCase{0x2D, Command::ExitMenu, 0, true},
                      KeyCase{0x48, Command::CursorUp, 0, false}, KeyCase{0x50, Command::CursorDown, 0, false},
                      KeyCase{0x4D, Command::CursorRight, 0, false}, KeyCase{0x4B, Command::CursorLeft, 0, false},
                      KeyCase{0x3B, Command::Macro, 1, false}, KeyCase{0x44, Command::Macro, 10, false},
                      KeyCase{0x40, Command::Macro, 6, false},
                      // F11, F12, Shift-, Ctrl- and Alt-F1, Home, Alt-Q: nothing.
                      KeyCase{0x85, Command::None, 0, false}, KeyCase{0x86, Command::None, 0, false},
                      KeyCase{0x54, Command::None, 0, false}, KeyCase{0x5E, Command::None, 0, false},
                      KeyCase{0x68, Command::None, 0, false}, KeyCase{0x47, Command::None, 0, false},
                      KeyCase{0x10, Command::None, 0, false}));

TEST(KeyTable, CursorKeysSendAnsiSequences) {
    EXPECT_EQ(cursorKeySequence(Command::CursorUp), "\x1b[A");
    EXPECT_EQ(cursorKeySequence(Command::CursorDown), "\x1b[B");
    EXPECT_EQ(cursorKeySequence(Command::CursorRight), "\x1b[C");
    EXPECT_EQ(cursorKeySequence(Command::CursorLeft), "\x1b[D");
    EXPECT_TRUE(cursorKeySequence(Command::MainMenu).empty());
}

TEST(KeyTable, ExtendedKeysIncludeGreyKeysButNotCharacter224) {
    EXPECT_TRUE(isExtendedKey({0x00, 0x48}));
    EXPECT_TRUE(isExtendedKey({0xE0, 0x48}));
    EXPECT_FALSE(isExtendedKey({0xE0, 0x00}));
    EXPECT_FALSE(isExtendedKey({0x1B, 0x01}));  // Esc is sent as a character
}

}  // namespace
}  // namespace core
