// pcdemo: a small program on the virtual PC, for trying the window and for
// the platform's end-to-end tests. It sets mode 12h, draws a title and the
// 16 colours, beeps, echoes typed keys, counts mouse clicks, switches to text
// mode and back, and prints on LPT1.
//
//   typed text  shown on the "Typed:" line     F1  beep 880 Hz
//   F2          text mode 3                    F3  back to mode 12h
//   F4          print "PCDEMO" on LPT1         Esc end (exit code 0)
//   Alt-X       end through DOS function 4Ch (exit code 5)

#include <cstdio>
#include <string>

#include "pc/Machine.h"
#include "pc/Program.h"

namespace {

using namespace std::chrono_literals;

// Top pixel rows of the items on the screen. Glyphs are 16 rows high and the colour bars 32, so
// any row moved here needs that much free space below it.
constexpr int TitleY = 16;
constexpr int BarsY = 64;
constexpr int KeyY = 128;
constexpr int TypedY = 160;
constexpr int ClicksY = 192;
constexpr int TailY = 224;
constexpr uint8_t White = 15, Blue = 1, Yellow = 14, Black = 0;

// Draws one 8 by 16 character into the four bit planes. The column counts bytes of 8 pixels, 80 to
// a row, and is not checked here. Background pixels are written as well, so new text replaces old
// text without clearing it first.
void drawGlyph(pc::Vga& vga, int y, int col, uint8_t character, uint8_t fg, uint8_t bg) {
    const auto font = pc::Vga::romFont();
    for (int line = 0; line < 16; ++line) {
        // The font holds 16 bytes per character, one per pixel row: 'A' (65) starts at byte 1040.
        const uint8_t bits = font[static_cast<size_t>(character) * 16 + static_cast<size_t>(line)];
        const size_t offset = static_cast<size_t>((y + line) * 80 + col);
        for (int p = 0; p < 4; ++p) {
            uint8_t value = 0;
            // Each plane holds one bit of the colour number. For White (15) on Blue (1), plane 0
            // gets the glyph and its complement, so FFh, while planes 1 to 3 get the glyph alone:
            // set pixels read 15, the others 1.
            if (fg & (1 << p))
                value |= bits;
            if (bg & (1 << p))
                value |= static_cast<uint8_t>(~bits);
            vga.plane(p)[offset] = value;
        }
    }
}

void drawText(pc::Vga& vga, int y, int col, const std::string& text, uint8_t fg, uint8_t bg) {
    // Stops at column 80, because a glyph drawn further right would land at the left edge one
    // pixel row lower.
    for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < 80; ++i) {
        drawGlyph(vga, y, col + static_cast<int>(i), static_cast<uint8_t>(text[i]), fg, bg);
    }
}

// Fills whole 8-pixel columns [col0, col1) of rows [y0, y1) with one colour.
void fill(pc::Vga& vga, int y0, int y1, int col0, int col1, uint8_t colour) {
    for (int y = y0; y < y1; ++y) {
        for (int col = col0; col < col1; ++col) {
            for (int p = 0; p < 4; ++p) {
                vga.plane(p)[static_cast<size_t>(y * 80 + col)] = (colour & (1 << p)) ? 0xFF : 0x00;
            }
        }
    }
}

// Sounds the PC speaker through timer channel 2 and does not return until the length has passed.
// The divisor is the timer's 1193182 Hz clock divided by the pitch, so 2712 gives about 440 Hz.
void beep(pc::Machine& machine, uint16_t divisor, std::chrono::milliseconds length) {
    pc::PortBus& ports = machine.ports();
    ports.out8(0x43, 0xB6);
    // The control word before asks for the low byte first, then the high one: 2712 is 0A98h, sent
    // as 98h and 0Ah.
    ports.out8(0x42, static_cast<uint8_t>(divisor));
    ports.out8(0x42, static_cast<uint8_t>(divisor >> 8));
    // Bits 0 and 1 start the channel and connect it to the speaker. The port is read first so that
    // its other bits keep their values.
    ports.out8(0x61, static_cast<uint8_t>(ports.in8(0x61) | 0x03));
    machine.sleepFor(length);
    ports.out8(0x61, static_cast<uint8_t>(ports.in8(0x61) & ~0x03));
}

void drawScreen(pc::Machine& machine, const std::string& tail, const std::string& typed) {
    pc::Vga& vga = machine.vga();
    machine.setVideoMode(pc::VideoMode::Graphics640x480);
    fill(vga, TitleY, TitleY + 16, 0, 80, Blue);
    drawText(vga, TitleY, 2, "KavroTerm platform demo", White, Blue);
    for (int colour = 0; colour < 16; ++colour) {
        // Sixteen bars of 5 columns fill the 80 exactly; colour 3 covers columns 15 to 19.
        fill(vga, BarsY, BarsY + 32, colour * 5, colour * 5 + 5, static_cast<uint8_t>(colour));
    }
    drawText(vga, KeyY, 2, "Last key: none", Yellow, Black);
    drawText(vga, TypedY, 2, "Typed: " + typed, White, Black);
    drawText(vga, ClicksY, 2, "Clicks: 0", White, Black);
    drawText(vga, TailY, 2, "Tail: [" + tail + "]", White, Black);
}

void showTextMode(pc::Machine& machine) {
    machine.setVideoMode(pc::VideoMode::Text80x25);
    const std::string text = "TEXT MODE";
    auto cells = machine.vga().textCells();
    for (size_t i = 0; i < text.size(); ++i) {
        // A text cell has the attribute in its high byte and the character in its low byte; 1Eh is
        // yellow on blue.
        cells[i] = static_cast<uint16_t>(0x1E00 | static_cast<uint8_t>(text[i]));
    }
    machine.vga().setTextCursor(1, 0, true);
}

// Polls mouse and keyboard in turn until a key ends the program. The typed text and the click
// total live here, outside the screen, so a redraw after a mode change can show the typed text
// again.
int run(pc::Machine& machine, const std::string& tail) {
    std::string typed;
    unsigned clicks = 0;
    machine.mouse().reset();
    drawScreen(machine, tail, typed);
    beep(machine, 2712, 200ms);  // 440 Hz
    for (;;) {
        // Read on each pass, in text mode too, but presses found there are not added to the total.
        const auto press = machine.mouse().pressData(0);
        if (press.count > 0 && machine.vga().mode() == pc::VideoMode::Graphics640x480) {
            clicks += press.count;
            drawText(machine.vga(), ClicksY, 2,
                     "Clicks: " + std::to_string(clicks) + " at " + std::to_string(press.x) + "," +
                         std::to_string(press.y) + "  ",
                     White, Black);
        }
        if (!machine.pollKey()) {
            continue;
        }
        const pc::KeyEntry key = machine.readKey();
        // A key entry is a character and a scan code; function and Alt keys have character 0 and
        // are told apart by scan code. The keys that end the program or change the mode are tested
        // first, so they work in both modes.
        if (key == pc::KeyEntry{0x1B, 0x01}) {
            return 0;
        }
        if (key == pc::KeyEntry{0x00, 0x2D}) {
            machine.terminate(5);
        }
        if (key == pc::KeyEntry{0x00, 0x3C}) {
            showTextMode(machine);
            continue;
        }
        if (key == pc::KeyEntry{0x00, 0x3D}) {
            drawScreen(machine, tail, typed);
            continue;
        }
        // What follows draws into the graphics planes, so in text mode the remaining keys are read
        // and dropped.
        if (machine.vga().mode() != pc::VideoMode::Graphics640x480) {
            continue;
        }
        char label[32];
        std::snprintf(label, sizeof label, "Last key: %02X %02X", key.character, key.scanCode);
        drawText(machine.vga(), KeyY, 2, label, Yellow, Black);
        if (key == pc::KeyEntry{0x00, 0x3B}) {
            beep(machine, 1356, 100ms);  // 880 Hz
        } else if (key == pc::KeyEntry{0x00, 0x3E}) {
            for (char c : std::string("PCDEMO\r\n")) {
                (void)machine.printCharacter(static_cast<uint8_t>(c));
            }
        } else if (key.character >= 0x20 && typed.size() < 60) {
            // With 60 characters at most, the line ends at column 69, inside the 80 that drawText
            // can show.
            typed += static_cast<char>(key.character);
            drawText(machine.vga(), TypedY, 2, "Typed: " + typed, White, Black);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return pc::runProgram(argc, argv, "PCDEMO", run);
}
