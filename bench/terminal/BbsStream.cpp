/*
 * Builds a byte stream by drawing weighted random choices between words, colour changes, cursor
 * moves, line runs and erasures until the requested size is reached. One generator, seeded by the
 * caller, supplies every choice, so adding, removing or reordering a draw changes all that
 * follows. A running column estimate decides where lines break.
 */
#include "BbsStream.h"

#include <array>
#include <string_view>

namespace terminal::bench {

namespace {

// xorshift32: the same stream on every run and machine.
class Random {
public:
    // Xorshift never leaves state 0, so a zero seed is replaced by 1.
    explicit Random(uint32_t seed) : m_state(seed ? seed : 1) {}
    uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    uint32_t below(uint32_t n) { return next() % n; }

private:
    uint32_t m_state;
};

constexpr std::array<std::string_view, 24> Words{
    "the",    "message", "board",    "files", "sysop",  "door",   "game",    "upload",
    "new",    "mail",    "area",     "node",  "caller", "last",   "online",  "baud",
    "ZMODEM", "archive", "bulletin", "chat",  "(R)ead", "[Q]uit", "welcome", "ratio"};

void append(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void appendNumber(std::vector<uint8_t>& out, uint32_t n) {
    // The higher digits go out first: 47 recurses with 4, then adds 7.
    if (n >= 10)
        appendNumber(out, n / 10);
    out.push_back(static_cast<uint8_t>('0' + n % 10));
}

// Produces, for example, ESC[1;33;44m; half the draws carry no attribute and two thirds no
// background.
void colour(std::vector<uint8_t>& out, Random& r) {
    append(out, "\x1b[");
    switch (r.below(4)) {
        case 0:
            append(out, "0;");
            break;
        case 1:
            append(out, "1;");
            break;
        default:
            break;
    }
    appendNumber(out, 30 + r.below(8));
    if (r.below(3) == 0) {
        out.push_back(';');
        appendNumber(out, 40 + r.below(8));
    }
    out.push_back('m');
}

void position(std::vector<uint8_t>& out, Random& r) {
    append(out, "\x1b[");
    appendNumber(out, 1 + r.below(24));
    out.push_back(';');
    appendNumber(out, 1 + r.below(70));
    out.push_back('H');
}

}  // namespace

std::vector<uint8_t> makeBbsStream(size_t bytes, uint32_t seed) {
    Random r(seed);
    std::vector<uint8_t> out;
    out.reserve(bytes + 128);
    int column = 0;
    while (out.size() < bytes) {
        // Out of 1000: 3 clears, 37 moves, 10 runs, 5 line erasures, 245 colours and 700 words.
        const uint32_t pick = r.below(1000);
        if (pick < 3) {
            append(out, "\x1b[2J");
            column = 0;
        } else if (pick < 40) {
            position(out, r);
            // A fixed estimate, not the column that position() drew.
            column = 40;
        } else if (pick < 50) {
            // Box-drawing run, as in menu frames.
            const uint32_t length = 5 + r.below(30);
            for (uint32_t i = 0; i < length; ++i) out.push_back(0xC4);
            column += static_cast<int>(length);
        } else if (pick < 55) {
            append(out, "\x1b[K");
        } else if (pick < 300) {
            colour(out, r);
        } else {
            const std::string_view word = Words[r.below(Words.size())];
            append(out, word);
            out.push_back(' ');
            column += static_cast<int>(word.size()) + 1;
        }
        // The limit is drawn anew on each pass, between 60 and 77, so line lengths vary.
        if (column > 60 + static_cast<int>(r.below(18))) {
            append(out, "\r\n");
            column = 0;
        }
    }
    // The last item may overshoot the size; the cut can fall inside a word or an escape sequence.
    out.resize(bytes);
    return out;
}

}  // namespace terminal::bench
