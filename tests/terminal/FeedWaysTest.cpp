// The ways into feed agree: byte by byte with hooks that watch every byte
// (the reference), byte by byte with hooks that do not (the short way for
// text), and in blocks of any size. Screen, cursor, colours, drawn planes,
// reports and the other hook calls must come out the same, with the main
// loop's blink running between the pieces.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TerminalRig.h"

namespace terminal::test {
namespace {

class Random {
public:
    explicit Random(uint32_t seed) : m_state(seed) {}
    uint32_t below(uint32_t n) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state % n;
    }

private:
    uint32_t m_state;
};

// Output of the kind a BBS sends, with the awkward cases mixed in: long
// lines that wrap and scroll, sequences broken by CR, LF, backspace or a
// second ESC, over-long sequences, reports, bells, tabs and stray bytes.
std::string mixedOutput(uint32_t seed, size_t length) {
    static const char* const Pieces[] = {
        "\r\n", "\n", "\r", "\b", "\t", "\a", "\f", "\x1b[2J", "\x1b[K", "\x1b[s", "\x1b[u",
        "\x1b[25s", "\x1b[6n", "\x1b[3A", "\x1b[2B", "\x1b[10C", "\x1b[4D", "\x1b[0m", "\x1b[1;33;44m",
        "\x1b[31m", "\x1b[47m", "\x1b[1m", "\x1b[12;40H", "\x1b[24;75H", "\x1b[H", "\x1b[5;",
        "\x1b[3\r", "\x1b[12\n", "\x1b\x1b[32m", "\x1b[1;2\b;3m", "\x1b[1;2;3;4;5;6;7m",
        "\x1b[11111111111111111111m", "\x1bX", "\x1b[Z", "\x1b[?7h",
    };
    Random r(seed);
    std::string out;
    while (out.size() < length) {
        const uint32_t pick = r.below(10);
        if (pick < 4) {
            // A word, or a line long enough to wrap.
            const uint32_t n = r.below(8) == 0 ? 60 + r.below(120) : 1 + r.below(9);
            for (uint32_t i = 0; i < n; ++i) out += static_cast<char>('!' + r.below(94));
        } else if (pick < 5) {
            for (uint32_t i = r.below(6); i > 0; --i) out += static_cast<char>(r.below(256));
        } else {
            out += Pieces[r.below(sizeof Pieces / sizeof Pieces[0])];
        }
    }
    return out;
}

enum class Way { ByteWatched, ByteUnwatched, Blocks, BlocksWatched };

// Feeds text in pieces of 1..maxPiece bytes (0: all at once), blinking
// with time passing between pieces as the main loop does.
std::unique_ptr<TerminalRig> run(const std::string& text, Way way, uint32_t seed, size_t maxPiece) {
    auto rig = std::make_unique<TerminalRig>();
    rig->hooks.setWatchesBytes(way == Way::ByteWatched || way == Way::BlocksWatched);
    Random r(seed);
    size_t at = 0;
    while (at < text.size()) {
        const size_t piece = maxPiece == 0 ? text.size() : 1 + r.below(static_cast<uint32_t>(maxPiece));
        const std::string_view part = std::string_view(text).substr(at, piece);
        if (way == Way::Blocks || way == Way::BlocksWatched)
            rig->feedBlock(part);
        else
            rig->feed(part);
        at += part.size();
        if (r.below(3) == 0) {
            rig->clock.advance(std::chrono::milliseconds(r.below(400)));
            rig->terminal.blinkStep();
        }
    }
    rig->terminal.hideCursor();
    rig->terminal.flushDrawing();
    return rig;
}

void expectSame(const TerminalRig& want, const TerminalRig& got, const std::string& label) {
    EXPECT_EQ(got.state().cursorRow, want.state().cursorRow) << label;
    EXPECT_EQ(got.state().cursorColumn, want.state().cursorColumn) << label;
    EXPECT_EQ(got.state().foreground, want.state().foreground) << label;
    EXPECT_EQ(got.state().background, want.state().background) << label;
    EXPECT_EQ(got.state().bold, want.state().bold) << label;
    EXPECT_EQ(got.terminal.escapeOpen(), want.terminal.escapeOpen()) << label;
    EXPECT_TRUE(std::ranges::equal(got.terminal.screen().cells(), want.terminal.screen().cells())) << label;
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(got.vga.planeCopy(p), want.vga.planeCopy(p)) << label << ", plane " << p;
    EXPECT_EQ(got.hooks.reports, want.hooks.reports) << label;
    EXPECT_EQ(got.hooks.beeps.size(), want.hooks.beeps.size()) << label;
    EXPECT_EQ(got.hooks.storedLines, want.hooks.storedLines) << label;
    EXPECT_EQ(got.hooks.storedScreens.size(), want.hooks.storedScreens.size()) << label;
    EXPECT_EQ(got.terminal.badgeShown(), want.terminal.badgeShown()) << label;
}

TEST(FeedWays, AllWaysGiveTheSameScreen) {
    for (uint32_t seed : {1u, 2u, 3u, 77u, 4242u}) {
        const std::string text = mixedOutput(seed, 6000);
        const auto reference = run(text, Way::ByteWatched, seed, 1);
        ASSERT_EQ(areaMismatch(*reference), "") << "seed " << seed;
        EXPECT_EQ(reference->hooks.logged, bytes(text)) << "seed " << seed;
        const struct {
            Way way;
            size_t maxPiece;
            const char* name;
        } ways[] = {
            {Way::ByteUnwatched, 1, "byte by byte, unwatched"},
            {Way::Blocks, 0, "one block"},
            {Way::Blocks, 7, "blocks of 1..7"},
            {Way::Blocks, 200, "blocks of 1..200"},
            {Way::BlocksWatched, 50, "watched blocks of 1..50"},
        };
        for (const auto& w : ways) {
            const std::string label = std::string(w.name) + ", seed " + std::to_string(seed);
            const auto rig = run(text, w.way, seed + 100, w.maxPiece);
            expectSame(*reference, *rig, label);
            if (w.way == Way::BlocksWatched)
                EXPECT_EQ(rig->hooks.logged, bytes(text)) << label;
            else
                EXPECT_TRUE(rig->hooks.logged.empty()) << label;
        }
    }
}

// Bytes stay offered to watching hooks whichever way they come: a matcher
// that consumes a byte keeps it off the screen in blocks too.
TEST(FeedWays, WatchedBlocksOfferEveryByteToTheMatcher) {
    TerminalRig rig;
    rig.hooks.autostart = [](uint8_t b) { return b == '*' ? AutostartAnswer::Consumed : AutostartAnswer::HandedBack; };
    rig.feedBlock("ab*cd");
    EXPECT_EQ(rig.rowText(0).substr(0, 4), "abcd");
    EXPECT_EQ(rig.hooks.offered, bytes("ab*cd"));
}

// Unwatched hooks with text stops (the first characters of the Autostart
// Strings) are offered those bytes, outside sequences, and nothing else but
// CAN, whichever way the bytes come; the screen is the same as without.
TEST(FeedWays, TextStopsAreOfferedInEveryWay) {
    const std::string text =
        std::string("for rz\x1b[1;31mred r\x1b[0m\x18") + "Bzr" + mixedOutput(5, 2000);
    const std::vector<uint8_t> stops{'r', 'z'};
    std::vector<uint8_t> expected;
    {
        // The reference: every byte watched, the offers filtered.
        TerminalRig rig;
        rig.feed(text);
        for (uint8_t b : rig.hooks.offered)
            if (b == 'r' || b == 'z' || b == 0x18)
                expected.push_back(b);
    }
    ASSERT_GT(expected.size(), 4u);
    const auto reference = run(text, Way::ByteWatched, 9, 1);
    const struct {
        Way way;
        size_t maxPiece;
        const char* name;
    } ways[] = {
        {Way::ByteUnwatched, 1, "byte by byte"},
        {Way::Blocks, 0, "one block"},
        {Way::Blocks, 5, "blocks of 1..5"},
    };
    for (const auto& w : ways) {
        auto rig = std::make_unique<TerminalRig>();
        rig->hooks.setWatchesBytes(false);
        rig->hooks.setTextStops(stops);
        for (size_t at = 0; at < text.size();) {
            const size_t piece = w.maxPiece == 0 ? text.size() : 1 + at % w.maxPiece;
            const std::string_view part = std::string_view(text).substr(at, piece);
            if (w.way == Way::Blocks)
                rig->feedBlock(part);
            else
                rig->feed(part);
            at += part.size();
        }
        rig->terminal.hideCursor();
        rig->terminal.flushDrawing();
        EXPECT_EQ(rig->hooks.offered, expected) << w.name;
        EXPECT_TRUE(std::ranges::equal(rig->terminal.screen().cells(),
                                       reference->terminal.screen().cells()))
            << w.name;
    }
}

}  // namespace
}  // namespace terminal::test
