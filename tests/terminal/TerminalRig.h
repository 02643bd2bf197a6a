#pragma once
// A terminal on bare virtual-PC devices (VGA planes, virtual clock) with hooks that record every
// call, and pixel readers for checking what was drawn.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pc/Clock.h"
#include "pc/Vga.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalGeometry.h"
#include "ui/Display.h"
#include "ui/Font.h"
#include "ui/HandsetIndicator.h"

namespace terminal::test {

inline std::vector<uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

class RecordingHooks final : public TerminalHooks {
public:
    void logByte(uint8_t byte) override { logged.push_back(byte); }
    void storeLine(ScreenLine line) override { storedLines.emplace_back(line.begin(), line.end()); }
    void storeScreen(const TerminalScreen& screen) override { storedScreens.push_back(screen); }
    void beep(uint16_t tone, uint16_t duration) override { beeps.push_back({tone, duration}); }
    bool autostartMatching() override { return matching; }
    AutostartAnswer autostartByte(uint8_t byte) override {
        offered.push_back(byte);
        return autostart ? autostart(byte) : AutostartAnswer::HandedBack;
    }
    uint16_t txQueueCount() override { return txCount; }
    void sendModemString(std::span<const uint8_t> sent) override {
        reports.emplace_back(sent.begin(), sent.end());
        liveWhileSending.push_back(live);
        if (echo)
            echo(sent);
    }
    bool terminalLive() override { return live; }
    void setTerminalLive(bool value) override { live = value; }
    void runningPause() override {
        ++pauses;
        if (onPause)
            onPause();
    }

    std::vector<uint8_t> logged;
    std::vector<std::vector<ScreenCell>> storedLines;
    std::vector<TerminalScreen> storedScreens;
    struct Beep {
        uint16_t tone, duration;
    };
    std::vector<Beep> beeps;
    bool matching = false;
    std::function<AutostartAnswer(uint8_t)> autostart;
    std::vector<uint8_t> offered;
    uint16_t txCount = 0;
    std::vector<std::string> reports;
    std::vector<bool> liveWhileSending;
    std::function<void(std::span<const uint8_t>)> echo;
    bool live = true;
    int pauses = 0;
    std::function<void()> onPause;
};

struct TerminalRig {
    TerminalRig() : display(vga), terminal(display, clock, handset) {
        vga.setMode(pc::VideoMode::Graphics640x480);
        display.setFont(ui::ownFont());
        terminal.setHooks(hooks);
        // As the program does once its screen is up.
        terminal.repaintTerminal();
    }

    void feed(std::string_view text) {
        for (char c : text) terminal.feed(static_cast<uint8_t>(c));
    }
    // The text as one block through the block entry of feed.
    void feedBlock(std::string_view text) {
        terminal.feed(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    const TerminalState& state() const { return terminal.state(); }
    ScreenCell cell(int row, int column) const { return terminal.screen().at(row, column); }
    std::string rowText(int row) const {
        std::string text;
        for (int c = 0; c < ScreenColumns; ++c) text += static_cast<char>(cell(row, c).character);
        return text;
    }

    pc::Vga vga;
    ui::Display display;
    pc::Clock clock{pc::Clock::Mode::Virtual};
    ui::HandsetIndicator handset;
    RecordingHooks hooks;
    Terminal terminal;
};

// Colour index of one pixel, from the four planes.
inline uint8_t pixel(const pc::Vga& vga, int x, int y) {
    const size_t offset = static_cast<size_t>(y) * 80 + static_cast<size_t>(x / 8);
    const int bit = 7 - x % 8;
    uint8_t colour = 0;
    for (int p = 0; p < 4; ++p)
        colour |= static_cast<uint8_t>(((vga.plane(p)[offset] >> bit) & 1) << p);
    return colour;
}

// The pixel a cell shows at (x, y) within it: glyph pixels in the shown
// foreground, the rest in the background.
inline uint8_t expectedCellPixel(ScreenCell cell, int x, int y) {
    const uint8_t row = ui::glyph(ui::ownFont(), cell.character)[static_cast<size_t>(y)];
    return ((row >> (7 - x)) & 1) ? shownForegroundOf(cell) : backgroundOf(cell);
}

// First pixel of the terminal area that differs from what the buffer says,
// as text, or empty when the drawn area matches the buffer exactly.
inline std::string areaMismatch(const TerminalRig& rig) {
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const ScreenCell cell = rig.cell(row, column);
            for (int y = 0; y < CellHeight; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const uint8_t want = expectedCellPixel(cell, x, y);
                    const uint8_t got = pixel(rig.vga, column * 8 + x, cellY(row) + y);
                    if (want != got) {
                        return "cell (" + std::to_string(row) + "," + std::to_string(column) +
                               ") pixel (" + std::to_string(x) + "," + std::to_string(y) +
                               "): drawn " + std::to_string(got) + ", buffer says " +
                               std::to_string(want);
                    }
                }
            }
        }
    }
    return {};
}

// Reads text back from the planes by matching each 8 x 16 block against the
// font; blank glyphs read as spaces, unknown blocks as '?'.
inline std::string readText(const pc::Vga& vga, int y, int column, int length, int plane = 0) {
    std::string text;
    for (int i = 0; i < length; ++i) {
        uint8_t rows[16];
        bool blank = true;
        for (int r = 0; r < 16; ++r) {
            rows[r] =
                vga.plane(plane)[static_cast<size_t>(y + r) * 80 + static_cast<size_t>(column + i)];
            blank = blank && rows[r] == 0;
        }
        char found = '?';
        if (blank) {
            found = ' ';
        } else {
            for (int code = 0x21; code < 0x7F; ++code) {
                const auto g = ui::glyph(ui::ownFont(), static_cast<uint8_t>(code));
                if (std::equal(g.begin(), g.end(), rows)) {
                    found = static_cast<char>(code);
                    break;
                }
            }
        }
        text += found;
    }
    return text;
}

}  // namespace terminal::test
