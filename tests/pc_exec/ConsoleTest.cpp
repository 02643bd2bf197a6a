/*
 * Checks the steps between a DOS program start and a Unix child without running one. A command
 * tail is cut to its text, and that text is turned into an argument list. TextConsole then works
 * in two directions: key presses become bytes to be fetched with takeOutput(), and bytes from the
 * child become cells and a cursor in a Vga. The console picks up the screen it finds in the Vga,
 * whose own teletype output is tested last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Vga.h"
#include "pc/exec/ChildCommand.h"
#include "pc/exec/TextConsole.h"

namespace pc::exec {
namespace {

// The length is given separately from the text so that the two can disagree.
std::vector<uint8_t> dosTail(uint8_t length, const std::string& text) {
    const std::string dos = std::string(1, static_cast<char>(length)) + text;
    return {dos.begin(), dos.end()};
}

// The text ends at whichever comes first: the carriage return, the stated length, the end of the
// bytes or 126 characters. In "stops at CR" the length 9 covers five characters, the return and
// "xyz", yet only "/Cdir" remains.
TEST(CommandTail, TextFollowsTheLengthByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty", dosTail(0, "\r"), ""},
        {"counted", dosTail(5, "/Cdir\r"), "/Cdir"},
        {"stops at CR", dosTail(9, "/Cdir\rxyz"), "/Cdir"},
        {"length beyond the bytes", dosTail(40, "/Cls"), "/Cls"},
        {"nothing at all", {}, ""},
        {"at most 126", dosTail(200, std::string(150, 'a')), std::string(126, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tailText(c.tail), c.text) << c.name;
    }
}

// Only the interpreter treats a leading /C, in either case, as a command. What follows stays one
// argument, without its leading blanks, so that sh does the splitting: "  /c  rz -y" gives "rz
// -y". Other tails are split at blanks and tabs into separate arguments for a Console child.
TEST(CommandTail, InterpreterRunsSlashCAsACommand) {
    struct Case {
        bool interpreter;
        std::string tail;
        ChildCommand expected;
    };
    using V = std::vector<std::string>;
    const std::vector<Case> cases = {
        {true, "", {ChildKind::Console, V{"/bin/sh"}}},
        {true, "/Csz -b FILE.ZIP", {ChildKind::Command, V{"/bin/sh", "-c", "sz -b FILE.ZIP"}}},
        {true, "  /c  rz -y", {ChildKind::Command, V{"/bin/sh", "-c", "rz -y"}}},
        {true, "/C", {ChildKind::Command, V{"/bin/sh", "-c", ""}}},
        {true, "-x  y", {ChildKind::Console, V{"/bin/sh", "-x", "y"}}},
        {false, "/Cdir", {ChildKind::Console, V{"/bin/sh", "/Cdir"}}},
        {false, " a\tb  c ", {ChildKind::Console, V{"/bin/sh", "a", "b", "c"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(childCommand("/bin/sh", c.interpreter, c.tail), c.expected)
            << "[" << c.tail << "]";
    }
}

// Keys as the window gives them, and the bytes a Unix program reads for them.
TEST(TextConsole, KeysReachTheChildAsTerminalSequences) {
    // A KeyEntry holds the character and then the scan code; character 00h or E0h marks a key
    // without one. The scan code also separates keys that share a character: 08h is Backspace with
    // 0Eh but Ctrl-H with 23h.
    struct Case {
        const char* name;
        KeyEntry key;
        std::string bytes;
    };
    // In the sequences with a modifier the number after the semicolon is 2 for Shift, 3 for Alt
    // and 5 for Ctrl. The bytes for Alt-1 are written as two literals because "\x1b1" would be
    // read as a single hex escape.
    const std::vector<Case> cases = {
        {"Up", {0x00, 0x48}, "\x1b[A"},
        {"Down (grey key)", {0xE0, 0x50}, "\x1b[B"},
        {"Right", {0x00, 0x4D}, "\x1b[C"},
        {"Left", {0x00, 0x4B}, "\x1b[D"},
        {"Home", {0x00, 0x47}, "\x1b[H"},
        {"End", {0x00, 0x4F}, "\x1b[F"},
        {"PgUp", {0x00, 0x49}, "\x1b[5~"},
        {"PgDn", {0x00, 0x51}, "\x1b[6~"},
        {"Ins", {0x00, 0x52}, "\x1b[2~"},
        {"Del", {0x00, 0x53}, "\x1b[3~"},
        {"F1", {0x00, 0x3B}, "\x1bOP"},
        {"F4", {0x00, 0x3E}, "\x1bOS"},
        {"F5", {0x00, 0x3F}, "\x1b[15~"},
        {"F10", {0x00, 0x44}, "\x1b[21~"},
        {"F12", {0x00, 0x86}, "\x1b[24~"},
        {"Shift-F1", {0x00, 0x54}, "\x1b[1;2P"},
        {"Ctrl-Left", {0x00, 0x73}, "\x1b[1;5D"},
        {"Ctrl-End", {0x00, 0x75}, "\x1b[1;5F"},
        {"Alt-Up", {0x00, 0x98}, "\x1b[1;3A"},
        {"Ctrl-PgDn", {0x00, 0x76}, "\x1b[6;5~"},
        {"Enter", {0x0D, 0x1C}, "\r"},
        {"Backspace", {0x08, 0x0E}, "\x7f"},
        {"Ctrl-H", {0x08, 0x23}, "\x08"},
        {"Tab", {0x09, 0x0F}, "\t"},
        {"Shift-Tab", {0x00, 0x0F}, "\x1b[Z"},
        {"Esc", {0x1B, 0x01}, "\x1b"},
        {"Ctrl-C", {0x03, 0x2E}, "\x03"},
        {"Ctrl-D", {0x04, 0x20}, "\x04"},
        {"Alt-X", {0x00, 0x2D}, "\x1bx"},
        {"Alt-Q", {0x00, 0x10}, "\x1bq"},
        {"Alt-M", {0x00, 0x32}, "\x1bm"},
        {"Alt-1",
         {0x00, 0x78},
         "\x1b"
         "1"},
        {"Alt-Backspace", {0x00, 0x0E}, "\x1b\x7f"},
        {"letter", {'a', 0x1E}, "a"},
        {"e acute in code page 437", {0x82, 0x00}, "\xc3\xa9"},
        {"unknown extended key", {0x00, 0xF0}, ""},
    };
    Vga vga;
    // Output already waiting is thrown away below, so the first row sees nothing but its own key.
    TextConsole console(vga);
    (void)console.takeOutput();
    for (const Case& c : cases) {
        console.pressKey(c.key);
        // takeOutput() also empties the buffer, which lets one console serve all the rows.
        EXPECT_EQ(console.takeOutput(), c.bytes) << c.name;
    }
}

// Cells lie row by row, 80 to a row, with the attribute in the high byte and the character in the
// low byte: 0741h is 'A' in attribute 07h.
uint16_t cell(const Vga& vga, int row, int col) {
    return vga.textCells()[static_cast<size_t>(row * TextColumns + col)];
}

void write(TextConsole& console, const std::string& bytes) {
    console.write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    // The cells are compared after draw(), which brings the console's state to the Vga.
    console.draw();
}

// What the child writes lands in the mode 3 cells: character in code page
// 437, attribute background << 4 | foreground in VGA colour numbers.
TEST(TextConsole, OutputBecomesTextCells) {
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t firstCell;
    };
    // ANSI and VGA number their colours differently: red is 1 in ANSI and 4 in VGA, and ANSI blue
    // 4 is VGA 1, or 9 when bold. A bright background keeps only its base colour, so 101 gives
    // 47h. A character that code page 437 lacks becomes '?', 3Fh.
    const std::vector<Case> cases = {
        {"plain", "A", 0x0741},
        {"red is VGA 4", "\x1b[31mR", 0x0452},
        {"bold blue is light blue", "\x1b[1;34mB", 0x0942},
        {"bright cyan", "\x1b[96mC", 0x0B43},
        {"blue background", "\x1b[44mX", 0x1758},
        {"bright background loses its brightness", "\x1b[101mX", 0x4758},
        {"reverse", "\x1b[7mR", 0x7052},
        {"256-colour salmon is light red", "\x1b[38;5;203mR", 0x0C52},
        {"true colour yellow", "\x1b[38;2;255;255;80mY", 0x0E59},
        {"box corner", "\xe2\x95\x94", 0x07C9},
        {"character missing from the code page", "\xe4\xb8\xad", 0x073F},
    };
    for (const Case& c : cases) {
        // Each row gets a new screen and console, since colours and the cursor position would
        // carry over.
        Vga vga;
        TextConsole console(vga);
        write(console, c.bytes);
        EXPECT_EQ(cell(vga, 0, 0), c.firstCell) << c.name;
    }
}

TEST(TextConsole, CursorFollowsTheChild) {
    Vga vga;
    TextConsole console(vga);
    // Escape sequences count rows and columns from 1 and the Vga from 0, so 5;10 becomes row 4,
    // column 9.
    write(console, "\x1b[5;10H");
    EXPECT_EQ(vga.textCursorRow(), 4);
    EXPECT_EQ(vga.textCursorCol(), 9);
    EXPECT_TRUE(vga.textCursorVisible());
    write(console, "\x1b[?25l");
    EXPECT_FALSE(vga.textCursorVisible());
    // A character in the last cell of the last row must not scroll the screen, so the Z is still
    // in that cell afterwards.
    write(console, "\x1b[?25h\x1b[25;80HZ");
    EXPECT_EQ(cell(vga, 24, 79), 0x075A);
}

// A line printed before the child started stays, and the child's output
// continues after it.
TEST(TextConsole, ContinuesWhatTheScreenShows) {
    // The text is printed through the Vga before the console exists, as a program does before it
    // starts a child.
    Vga vga;
    vga.setMode(VideoMode::Text80x25);
    for (const char c : std::string("Type \"EXIT\" to return")) {
        vga.teletype(static_cast<uint8_t>(c));
    }
    TextConsole console(vga);
    write(console, "\r\n$ ");
    EXPECT_EQ(cell(vga, 0, 0), 0x0754);  // 'T'
    EXPECT_EQ(cell(vga, 0, 6), 0x0745);  // 'E' of EXIT
    EXPECT_EQ(cell(vga, 1, 0), 0x0724);  // '$'
    EXPECT_EQ(vga.textCursorRow(), 1);
    EXPECT_EQ(vga.textCursorCol(), 2);
}

TEST(TextConsole, AnswersTheChildsCursorQuery) {
    Vga vga;
    TextConsole console(vga);
    write(console, "\x1b[3;7H\x1b[6n");
    // The answer comes out through the same buffer as the keys and counts from 1 again.
    EXPECT_EQ(console.takeOutput(), "\x1b[3;7R");
}

TEST(Teletype, WritesScrollsAndKeepsAttributes) {
    Vga vga;
    vga.setMode(VideoMode::Text80x25);
    // The cell gets a colour but no character yet. teletype() must replace the character and leave
    // 1Eh in place.
    vga.textCells()[0] = 0x1E00;
    vga.teletype('A');
    EXPECT_EQ(cell(vga, 0, 0), 0x1E41);
    // Backspace only moves the cursor back, and the B then overwrites the A.
    vga.teletype('\b');
    vga.teletype('B');
    EXPECT_EQ(cell(vga, 0, 0), 0x1E42);
    vga.teletype('\a');
    EXPECT_EQ(vga.textCursorCol(), 1);
    // From row 0, 24 line feeds reach the last row without scrolling. They keep the column at 1,
    // which is why the carriage return must come before the Z.
    for (int i = 0; i < 24; ++i) {
        vga.teletype('\n');
    }
    vga.teletype('\r');
    vga.teletype('Z');
    EXPECT_EQ(cell(vga, 24, 0), 0x075A);
    vga.teletype('\n');  // scrolls: row 0 now holds what row 1 held
    // The new row 0 was blank, a space (20h) in attribute 07h, and the Z moved up from row 24 to
    // 23.
    EXPECT_EQ(cell(vga, 0, 0), 0x0720);
    EXPECT_EQ(cell(vga, 23, 0), 0x075A);
    EXPECT_EQ(vga.textCursorRow(), 24);
    EXPECT_EQ(vga.textCursorCol(), 1);
}

}  // namespace
}  // namespace pc::exec
