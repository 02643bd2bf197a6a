/*
 * Feeds a child program's terminal output to libvterm and copies the screen it builds into the VGA
 * text cells. write() only passes bytes on; libvterm then calls back into ConsoleCallbacks, which
 * marks the console dirty or gathers answer bytes in m_output. draw() does the copying later, so
 * many writes can share one redraw. pressKey() takes the opposite way: libvterm encodes the key
 * and its bytes also land in m_output, which takeOutput() hands over and empties.
 */
#include "pc/exec/TextConsole.h"

#include <vterm.h>

#include <array>
#include <cstdio>

#include "pc/Cp437.h"
#include "pc/Vga.h"
#include "pc/exec/ConsoleKeys.h"

namespace pc::exec {

namespace {

constexpr uint8_t DefaultForeground = 7;  // light grey
constexpr uint8_t DefaultBackground = 0;  // black

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to the VGA's (black, blue, green, cyan, red, magenta, brown, grey).
constexpr std::array<uint8_t, 8> AnsiToVga = {0, 4, 2, 6, 1, 5, 3, 7};

// Picks the palette entry with the smallest squared distance in RGB. A distance of -1 means
// nothing has been compared yet, and the strict comparison keeps the lower index on a tie.
uint8_t nearestColour(uint8_t r, uint8_t g, uint8_t b) {
    uint8_t best = 0;
    long bestDistance = -1;
    for (uint8_t i = 0; i < 16; ++i) {
        const Rgb& p = DefaultPalette[i];
        const long dr = long{p.r} - r, dg = long{p.g} - g, db = long{p.b} - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// The default colours are tested first because they carry flags of their own and need not match an
// indexed colour. For the sixteen basic colours the low three bits are reordered and bit 3, the
// bright bit, is kept: ANSI 9 gives AnsiToVga[1] | 8 = 12, light red. Anything else is turned into
// RGB and matched by distance.
uint8_t vgaColour(const VTermScreen* screen, VTermColor colour) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&colour)) {
        return DefaultForeground;
    }
    if (VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return DefaultBackground;
    }
    if (VTERM_COLOR_IS_INDEXED(&colour) && colour.indexed.idx < 16) {
        const uint8_t index = colour.indexed.idx;
        return static_cast<uint8_t>(AnsiToVga[index & 7] | (index & 8));
    }
    vterm_screen_convert_color_to_rgb(screen, &colour);
    return nearestColour(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
}

// Only the cell's first code point counts, so combining marks are dropped. An untouched cell holds
// 0 and becomes a space.
uint8_t cellCharacter(const VTermScreenCell& cell) {
    const uint32_t c = cell.chars[0];
    if (c == 0) {
        return ' ';
    }
    return cp437FromUnicode(static_cast<char32_t>(c)).value_or(static_cast<uint8_t>('?'));
}

}  // namespace

// libvterm is a C library and takes plain function pointers, so these are static and get the
// console back through the user pointer. TextConsole names this struct as a friend to let it reach
// the private members.
struct ConsoleCallbacks {
    static void output(const char* bytes, size_t length, void* user) {
        static_cast<TextConsole*>(user)->m_output.append(bytes, length);
    }
    static int damage(VTermRect, void* user) {
        static_cast<TextConsole*>(user)->m_dirty = true;
        return 1;
    }
    static int moveCursor(VTermPos, VTermPos, int, void* user) {
        static_cast<TextConsole*>(user)->m_dirty = true;
        return 1;
    }
    static int termProp(VTermProp property, VTermValue* value, void* user) {
        auto* console = static_cast<TextConsole*>(user);
        if (property == VTERM_PROP_CURSORVISIBLE) {
            console->m_cursorVisible = value->boolean != 0;
            console->m_dirty = true;
        }
        return 1;
    }
};

namespace {
// With no moverect callback, libvterm reports a scroll as damage to the area moved to, so
// scrolling also sets m_dirty.
const VTermScreenCallbacks ScreenCallbacks = {
    .damage = ConsoleCallbacks::damage,
    .moverect = nullptr,
    .movecursor = ConsoleCallbacks::moveCursor,
    .settermprop = ConsoleCallbacks::termProp,
    .bell = nullptr,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};
}  // namespace

// The callbacks hold this object's address, so it must stay where it is until vterm_free. The
// reset has to come before any text, and prime() comes last because it writes to the finished
// terminal. Bold text in one of the first eight colours becomes the bright one.
TextConsole::TextConsole(Vga& vga) : m_vga(vga) {
    m_vterm = vterm_new(TextRows, TextColumns);
    vterm_set_utf8(m_vterm, 1);
    vterm_output_set_callback(m_vterm, ConsoleCallbacks::output, this);
    m_screen = vterm_obtain_screen(m_vterm);
    vterm_screen_set_callbacks(m_screen, &ScreenCallbacks, this);
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_state_set_bold_highbright(vterm_obtain_state(m_vterm), 1);
    vterm_screen_reset(m_screen, 1);
    prime();
}

TextConsole::~TextConsole() {
    // This frees the screen too; m_screen is only borrowed from the terminal.
    vterm_free(m_vterm);
}

// Replays the visible text up to the cursor row, then puts the cursor where
// the screen has it, so the child's output continues the screen.
void TextConsole::prime() {
    const auto cells = m_vga.textCells();
    const int cursorRow = m_vga.textCursorRow();
    std::string text;
    for (int row = 0; row <= cursorRow && row < TextRows; ++row) {
        std::string line;
        for (int col = 0; col < TextColumns; ++col) {
            // The mask drops the attribute byte, so replayed text takes the terminal's default
            // colours.
            line.push_back(
                static_cast<char>(cells[static_cast<size_t>(row * TextColumns + col)] & 0xFF));
        }
        // Trims trailing blanks and NULs; the explicit length 2 is what gets the NUL into the set.
        // On a blank line the search gives npos, and npos + 1 wraps to 0, so the whole line is
        // erased.
        line.erase(line.find_last_not_of(std::string(" \0", 2)) + 1);
        text += cp437ToUtf8(line);
        // No line break follows the cursor's row: on the bottom row it would scroll the screen.
        if (row < cursorRow) {
            text += "\r\n";
        }
    }
    char position[32];
    // Terminal positions count from 1, so row 3, column 0 is sent as 4;1.
    std::snprintf(position, sizeof position, "\x1b[%d;%dH", cursorRow + 1,
                  m_vga.textCursorCol() + 1);
    text += position;
    write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void TextConsole::write(std::span<const uint8_t> bytes) {
    if (!bytes.empty()) {
        vterm_input_write(m_vterm, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
}

void TextConsole::draw() {
    if (!m_dirty) {
        return;
    }
    m_dirty = false;
    auto cells = m_vga.textCells();
    for (int row = 0; row < TextRows; ++row) {
        for (int col = 0; col < TextColumns; ++col) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(m_screen, VTermPos{row, col}, &cell);
            uint8_t fg = vgaColour(m_screen, cell.fg);
            uint8_t bg = vgaColour(m_screen, cell.bg);
            // Swapping after the conversion makes reversed default text black on grey, attribute
            // 70h.
            if (cell.attrs.reverse) {
                std::swap(fg, bg);
            }
            // Bit 7 of the attribute is blink: backgrounds have eight colours.
            const uint8_t attribute = static_cast<uint8_t>(((bg & 0x07) << 4) | fg);
            // The attribute is the high byte: a grey 'A' on black is stored as 0741h.
            cells[static_cast<size_t>(row * TextColumns + col)] =
                static_cast<uint16_t>(attribute << 8 | cellCharacter(cell));
        }
    }
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &cursor);
    m_vga.setTextCursor(cursor.row, cursor.col, m_cursorVisible);
}

void TextConsole::pressKey(KeyEntry entry) {
    if (const auto key = consoleKeyFor(entry)) {
        const auto modifiers = static_cast<VTermModifier>(key->modifiers);
        if (key->kind == ConsoleKeyKind::Key) {
            vterm_keyboard_key(m_vterm, static_cast<VTermKey>(key->code), modifiers);
        } else {
            vterm_keyboard_unichar(m_vterm, key->code, modifiers);
        }
    }
}

std::string TextConsole::takeOutput() {
    std::string out;
    out.swap(m_output);
    return out;
}

}  // namespace pc::exec
