/*
 * Feeds scripted keys to the line editor and checks the stored bytes, the result and the pixels it
 * draws. Most tests queue keys on the test platform and call editField, which polls for them; a
 * hook run at the polls samples screen memory while the edit is still going on. The macro window
 * tests skip screen and keyboard and pass keys straight to applyEditKey, so they can look at the
 * cursor and window start directly. Accepting stores the edited text, while cancelling leaves the
 * caller's field as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/LineEditRules.h"

namespace ui::test {
namespace {

// Y counts pixel rows and X counts byte columns of 8 pixels, so the field's first byte in a plane
// is 150 * 80 + 26 = 12026.
constexpr int FieldY = 150;
constexpr int FieldX = 26;
// Colour 2 has only bit 1 set, which is why the tests below look for the drawn text and the cursor
// bar in plane 1.
constexpr uint8_t Green = 2;

struct EditCase {
    const char* name;
    FieldKind kind;
    std::string field;  // its length is L
    // State of the keyboard's Insert flag when the edit starts, not a key in the script.
    bool insert;
    std::vector<pc::KeyEntry> keys;
    EditResult result;
    std::string stored;
};

// The default Enter ends the edit; a caller that passes its own list has to include a closing key.
std::vector<pc::KeyEntry> typed(std::string_view text, std::vector<pc::KeyEntry> after = {Enter}) {
    std::vector<pc::KeyEntry> keys;
    for (char c : text) keys.push_back(ch(c));
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

std::vector<pc::KeyEntry> seq(std::initializer_list<pc::KeyEntry> keys) { return keys; }

TEST(EditField, EachKindAndKey) {
    using K = FieldKind;
    using R = EditResult;
    // Keys act at a cursor that starts at position 0 and stops at L - 1. That is why End on the
    // full ABCDEFGH followed by X, Y, Z leaves only Z, each letter landing on the last position.
    // Accepting a hex field drops trailing blanks, moves the digits right and fills with zeros:
    // "3F8 " becomes 03F8, and 3, blank, 8 becomes 0308. Esc skips that step. Strings holding NULs
    // need an explicit length, or they would end at the first one.
    const EditCase cases[] = {
        {"overwrite from the start", K::Text, "ABCDEFGH", false, typed("xy"), R::Accepted,
         "xyCDEFGH"},
        {"typing past the end overwrites the last", K::Text, "ABCDEFGH", false,
         seq({End, ch('X'), ch('Y'), ch('Z'), Enter}), R::Accepted, "ABCDEFGZ"},
        {"insert past the end replaces the last", K::Text, "ABCDEFGH", true,
         seq({End, ch('X'), ch('Y'), Enter}), R::Accepted, "ABCDEFGY"},
        {"insert shifts right and loses the last", K::Text, "ABCDEFGH", true, typed("Z"),
         R::Accepted, "ZABCDEFG"},
        {"insert in the middle", K::Text, "ABC     ", true, seq({Right, ch('Z'), Enter}),
         R::Accepted, "AZBC    "},
        {"backspace at the first position deletes under it", K::Text, "ABC ", false,
         seq({Backspace, Enter}), R::Accepted, "BC  "},
        {"backspace deletes before the cursor", K::Text, "ABC ", false,
         seq({Right, Right, Backspace, Enter}), R::Accepted, "AC  "},
        {"delete pulls the rest left", K::Text, "ABCD", false, seq({Right, Delete, Enter}),
         R::Accepted, "ACD "},
        {"left stops at the first position", K::Text, "ABC", false, seq({Left, ch('X'), Enter}),
         R::Accepted, "XBC"},
        {"right stops at the last position", K::Text, "ABC", false,
         seq({Right, Right, Right, Right, ch('X'), Enter}), R::Accepted, "ABX"},
        {"home goes back to the start", K::Text, "ABC", false,
         seq({Right, Right, Home, ch('X'), Enter}), R::Accepted, "XBC"},
        {"end goes under the first trailing blank", K::Text, "ABC     ", false,
         seq({End, ch('X'), Enter}), R::Accepted, "ABCX    "},
        {"end counts NULs as trailing", K::Text, std::string("AB\0\0", 4), false,
         seq({End, ch('X'), Enter}), R::Accepted, std::string("ABX\0", 4)},
        {"end on a full field stays on the last", K::Text, "ABCD", false,
         seq({End, ch('X'), Enter}), R::Accepted, "ABCX"},
        {"end on a blank field gives the start", K::Text, "    ", false,
         seq({Right, Right, End, ch('X'), Enter}), R::Accepted, "X   "},
        {"esc after edits keeps the field", K::Text, "ABCD", true,
         seq({ch('1'), Delete, End, Backspace, Esc}), R::Cancelled, "ABCD"},
        {"control characters and other keys ignored", K::Text, "AB", false,
         seq({Tab, pc::KeyEntry{0x01, 0x1E}, F1, PageDown, Enter}), R::Accepted, "AB"},
        {"text keeps lower case", K::Text, "    ", false, typed("ab:c"), R::Accepted, "ab:c"},
        // Alpha is character E0h with scan code 0; a grey cursor key is E0h
        // with its scan code.
        {"alpha (E0h, scan 0) is typed like any letter", K::Text, "     ", false,
         seq({ch('a'), pc::KeyEntry{0xE0, 0x00}, ch('b'), pc::KeyEntry{0x82, 0x00}, ch('c'),
              Enter}),
         R::Accepted,
         "a\xE0"
         "b\x82"
         "c"},
        {"upperText keeps alpha and e acute", K::UpperText, "     ", false,
         seq({ch('a'), pc::KeyEntry{0xE0, 0x00}, ch('b'), pc::KeyEntry{0x82, 0x00}, ch('c'),
              Enter}),
         R::Accepted,
         "A\xE0"
         "B\x82"
         "C"},
        {"grey left (E0h 4Bh) still moves", K::Text, "    ", false,
         seq({ch('x'), pc::KeyEntry{0xE0, 0x4B}, ch('y'), Enter}), R::Accepted, "y   "},
        {"upperText stores capitals", K::UpperText, "        ", false, typed("c:\\dl9x"),
         R::Accepted, "C:\\DL9X "},
        {"hexNumber right-justifies", K::HexNumber, "3F8 ", false, seq({Enter}), R::Accepted,
         "03F8"},
        {"hexNumber takes lower case as capitals", K::HexNumber, "    ", false, typed("2f8"),
         R::Accepted, "02F8"},
        {"hexNumber blank field becomes zeros", K::HexNumber, "    ", false, seq({Enter}),
         R::Accepted, "0000"},
        {"hexNumber ignores other letters", K::HexNumber, "    ", false, typed("g-Z 1"),
         R::Accepted, "0001"},
        {"hexNumber inner blank counts as 0", K::HexNumber, "    ", false,
         seq({ch('3'), Right, ch('8'), Enter}), R::Accepted, "0308"},
        {"hexNumber esc keeps the field unjustified", K::HexNumber, "3F8 ", false, seq({Esc}),
         R::Cancelled, "3F8 "},
        {"irqDigit refuses 8, 1 and letters", K::IrqDigit, "4", false, typed("81a9"), R::Accepted,
         "4"},
        {"irqDigit takes 2 to 7", K::IrqDigit, "4", false, typed("7"), R::Accepted, "7"},
        {"irqDigit takes 2", K::IrqDigit, "4", false, typed("2"), R::Accepted, "2"},
    };
    for (const EditCase& c : cases) {
        Toolkit tk;
        // Set before the edit starts, because the editor takes its insert mode from the keyboard
        // flags and not from an argument.
        tk.platform.keyboard().setFlags(c.insert ? pc::KeyFlag::Insert : 0);
        for (const pc::KeyEntry& k : c.keys) tk.platform.key(k);
        std::vector<uint8_t> field = bytes(c.field);
        const EditResult result =
            tk.editor.editField(c.kind, FieldY, FieldX, field.size(), Green, field);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(str(field), c.stored) << c.name;
        // Together these two checks pin the end of the edit: it took the whole script, so no
        // earlier key ended it, and it did not wait for a key after the closing one.
        EXPECT_TRUE(tk.platform.scriptDone()) << c.name;
        EXPECT_FALSE(tk.platform.starved()) << c.name;
    }
}

// The 1 overwrites A, giving 1BCD; with Insert now on, the 2 pushes B and C right and D is lost,
// giving 12BC. A mode read once at the start would give 12CD instead.
TEST(EditField, InsertToggleIsReadAtEveryKeyAndNeverChanged) {
    Toolkit tk;
    std::vector<uint8_t> field = bytes("ABCD");
    // The user presses Insert between the two digits.
    tk.platform.onPoll = [&] {
        // The flip has to fall after the 1 is taken and before the 2; the idle poll between the
        // two keys makes room for it.
        if (tk.platform.polls() == 3) tk.platform.keyboard().toggleInsert();
    };
    tk.platform.key(ch('1')).idle(1).key(ch('2')).key(Enter);
    EXPECT_EQ(tk.editor.editField(FieldKind::Text, FieldY, FieldX, 4, Green, field),
              EditResult::Accepted);
    EXPECT_EQ(str(field), "12BC");
    // Compares the whole flag word, so the editor may neither clear Insert nor leave another flag
    // set.
    EXPECT_EQ(tk.platform.keyboard().flags(), pc::KeyFlag::Insert);
}

// A dialog's right click relies on this: steps it runs back through must return without eating
// keys or flashing their fields on the screen.
TEST(EditField, CancelPendingReturnsAtOnceWithoutDrawing) {
    Toolkit tk;
    const PlaneSnapshot before = PlaneSnapshot::of(tk.platform.vga());
    tk.pointer.setCancelPending(true);
    tk.platform.keys("XY").key(Enter);
    std::vector<uint8_t> field = bytes("ABCD");
    EXPECT_EQ(tk.editor.editField(FieldKind::Text, FieldY, FieldX, 4, Green, field),
              EditResult::Cancelled);
    EXPECT_EQ(str(field), "ABCD");
    // The queued keys must still be there, which shows that the editor returned before reading the
    // first one.
    EXPECT_FALSE(tk.platform.scriptDone());
    EXPECT_EQ(PlaneSnapshot::of(tk.platform.vga()), before);
}

TEST(EditField, ClickOnAHotspotAcceptsAndLeavesTheClickPending) {
    Toolkit tk;
    tk.pointer.initMouse(false);
    // Covers x 100 to 200 and y 100 to 120, so the click at (150, 110) hits it and names step 7.
    const std::array<Hotspot, 1> table = {{{100, 100, 120, 200, 7, 0}}};
    tk.pointer.setHotspotTable(table);
    tk.platform.keys("XY").clickAt(150, 110);
    std::vector<uint8_t> field = bytes("ABCD");
    EXPECT_EQ(tk.editor.editField(FieldKind::Text, FieldY, FieldX, 4, Green, field),
              EditResult::Accepted);
    EXPECT_EQ(str(field), "XYCD");
    // The editor only ends the edit; the click stays queued in the pointer until dispatchClick
    // takes it, which is how the caller learns where to go next.
    const std::optional<Hotspot> spot = tk.pointer.dispatchClick();
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->step, 7);
}

// The field's text as drawn: compares glyph rows of plane 1 with the font.
std::string shownText(const Toolkit& tk, int y, int x, size_t columns) {
    std::string out;
    const FontTable font = ownFont();
    for (size_t c = 0; c < columns; ++c) {
        // Stays -1 when no printable character matches, and the cell is then reported as a
        // question mark.
        int found = -1;
        // The lowest matching code wins, so an empty cell reads as a blank (20h).
        for (int code = 0x20; code < 0x7F && found < 0; ++code) {
            const auto g = glyph(font, static_cast<uint8_t>(code));
            bool same = true;
            for (int r = 0; r < 16 && same; ++r) {
                // A pixel row is 80 bytes and a character is one byte wide and 16 rows high. For y
                // 150, x 26, row 1 and column 2 the byte is 151 * 80 + 28 = 12108. The cursor bar
                // lies in row y + 16, just below the glyph, so it cannot spoil the match.
                same = tk.platform.vga().plane(1)[static_cast<size_t>((y + r) * 80 + x) + c] ==
                       g[static_cast<size_t>(r)];
            }
            if (same) found = code;
        }
        out.push_back(found < 0 ? '?' : static_cast<char>(found));
    }
    return out;
}

// Neighbouring letters differ and the pattern repeats only after 26, so a window that is off by a
// few columns shows different text. Index 206, for example, holds Y (206 % 26 = 24), not A.
std::string macroText(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
    return s;
}

TEST(EditField, MacroTakes256CharactersThroughItsWindow) {
    Toolkit tk;
    std::vector<uint8_t> field(MacroLength, ' ');
    const std::string text = macroText(MacroLength);
    std::string windowWhileTyping;
    tk.platform.keys(text);
    tk.platform.onPoll = [&] {
        // One entry left in the script and an empty keyboard buffer mean that the last character
        // has been taken and only Enter is to come. The empty() test keeps the first such sample.
        if (tk.platform.scriptRemaining() == 1 && windowWhileTyping.empty() &&
            !tk.platform.keyboard().peek()) {
            windowWhileTyping = shownText(tk, FieldY, FieldX, MacroWindowColumns);
        }
    };
    tk.platform.key(Enter);
    // The length argument is 0, yet 256 characters are stored: this kind does not take its length
    // from the caller's argument.
    EXPECT_EQ(tk.editor.editField(FieldKind::Macro, FieldY, FieldX, 0, Green, field),
              EditResult::Accepted);
    EXPECT_EQ(str(field), text);
    // The window followed the cursor to the end, then the field shows its start.
    EXPECT_EQ(windowWhileTyping, text.substr(MacroLength - MacroWindowColumns));
    EXPECT_EQ(shownText(tk, FieldY, FieldX, MacroWindowColumns), text.substr(0, 50));
}

TEST(EditField, MacroEscShowsTheUnchangedStartAgain) {
    Toolkit tk;
    std::vector<uint8_t> field(MacroLength, ' ');
    // Seventy characters are more than the 50 columns hold, so the window has scrolled by the time
    // Esc arrives and the start must be drawn again.
    tk.platform.keys(macroText(70)).key(Esc);
    EXPECT_EQ(tk.editor.editField(FieldKind::Macro, FieldY, FieldX, 0, Green, field),
              EditResult::Cancelled);
    EXPECT_EQ(str(field), std::string(MacroLength, ' '));
    EXPECT_EQ(shownText(tk, FieldY, FieldX, MacroWindowColumns), std::string(50, ' '));
}

struct WindowCase {
    const char* name;
    // Letters typed in overwrite mode before the keys under test, to bring the cursor and window
    // into place.
    size_t typedBefore;
    std::vector<pc::KeyEntry> keys;
    size_t cursor;
    // Field position shown in column 0 of the window; the cursor's column is the cursor minus
    // this.
    size_t windowStart;
};

// The window moves only as far as it must to keep the cursor in columns 0 to 49. After 60 letters
// the cursor is at 60 and the start at 60 - 49 = 11. Left 49 times reaches position 11 in column 0
// without scrolling, and the fiftieth moves both to 10. Typing 300 letters stops at position 255,
// with the start at 206.
TEST(MacroWindow, FollowsTheCursor) {
    const WindowCase cases[] = {
        {"inside the first window", 10, {}, 10, 0},
        {"typing at column 49 scrolls", 60, {}, 60, 11},
        {"the last position holds", 300, {}, 255, 206},
        {"left inside the window", 60, {Left}, 59, 11},
        {"left at column 0 scrolls", 60, std::vector<pc::KeyEntry>(50, Left), 10, 10},
        {"right at column 49 scrolls", 0, std::vector<pc::KeyEntry>(52, Right), 52, 3},
        {"backspace at column 0 scrolls and deletes", 60,
         [] {
             std::vector<pc::KeyEntry> k(49, Left);
             k.push_back(Backspace);
             return k;
         }(),
         10, 10},
        {"home and end do nothing", 60, {Home, End}, 60, 11},
    };
    for (const WindowCase& c : cases) {
        LineEditState s;
        std::vector<uint8_t> field(MacroLength, ' ');
        ASSERT_TRUE(s.begin(FieldKind::Macro, field));
        for (size_t i = 0; i < c.typedBefore; ++i) {
            (void)applyEditKey(s, ch(static_cast<char>('a' + i % 26)), false);
        }
        for (const pc::KeyEntry& k : c.keys) (void)applyEditKey(s, k, false);
        EXPECT_EQ(s.cursor, c.cursor) << c.name;
        EXPECT_EQ(s.windowStart, c.windowStart) << c.name;
        // Checked apart from the two values above because a column of 50 or more would put the
        // cursor outside the drawn window.
        EXPECT_LT(s.windowColumn(), MacroWindowColumns) << c.name;
    }
}

TEST(MacroWindow, DeleteAndInsertWorkOnAll256Bytes) {
    LineEditState s;
    std::vector<uint8_t> field(MacroLength, 'x');
    // A different last byte makes its loss visible: after the insert, position 255 must hold the x
    // that was at 254.
    field[255] = 'z';
    ASSERT_TRUE(s.begin(FieldKind::Macro, field));
    (void)applyEditKey(s, ch('a'), true);
    EXPECT_EQ(s.text[0], 'a');
    EXPECT_EQ(s.text[255], 'x');  // the last byte was lost
    (void)applyEditKey(s, Left, false);
    (void)applyEditKey(s, Delete, false);
    // Left brings the cursor back to 0 after the insert; Delete then pulls the other 255 bytes
    // left and fills the freed last position with a blank, not a NUL.
    EXPECT_EQ(s.text[255], ' ');
}

TEST(EditField, CursorBarBlinksSevenTicksOnAndSixOff) {
    Toolkit tk;
    std::vector<uint8_t> field = bytes("ABCD");
    // Watch the bar under position 0 for a little more than two periods.
    std::vector<std::pair<uint32_t, bool>> samples;
    // Samples are kept relative to this tick, so the first run is measured from the start of the
    // edit.
    const uint32_t startTicks = tk.platform.clock().biosTicks();
    tk.platform.onPoll = [&] {
        // The bar fills the pixel row right under the 16 glyph rows; FFh means all eight pixels of
        // the first character cell are lit.
        const bool on = tk.platform.vga().plane(1)[static_cast<size_t>((FieldY + 16) * 80 + FieldX)] == 0xFF;
        samples.emplace_back(tk.platform.clock().biosTicks() - startTicks, on);
    };
    tk.platform.idle(1600).key(Enter);
    EXPECT_EQ(tk.editor.editField(FieldKind::Text, FieldY, FieldX, 4, Green, field),
              EditResult::Accepted);
    uint32_t lastChange = 0;
    std::vector<uint32_t> runs;
    // A run is recorded only when the bar changes, so the unfinished run at the end of the samples
    // is left out.
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i].second != samples[i - 1].second) {
            runs.push_back(samples[i].first - lastChange);
            lastChange = samples[i].first;
        }
    }
    // Four changes cover two full periods and fall at ticks 7, 13, 20 and 26; fewer would mean the
    // idle time was too short to prove the rhythm.
    ASSERT_GE(runs.size(), 4u);
    // After the first (shown) run, hidden runs last 6 ticks and shown runs 7.
    for (size_t i = 0; i < runs.size(); ++i) {
        // Index 0 is the first shown run, so even indexes are shown runs and odd ones hidden.
        EXPECT_EQ(runs[i], i % 2 == 0 ? 7u : 6u) << "run " << i;
    }
    // The bar is erased when the editor returns.
    EXPECT_NE(tk.platform.vga().plane(1)[static_cast<size_t>((FieldY + 16) * 80 + FieldX)], 0xFF);
}

// Before each key poll the editor names the ticks until its bar next
// changes: over every named span the bar stays as it is, and it has
// changed at the first pass at or after the named tick.
TEST(EditField, NamesTheTicksUntilTheBarNextChanges) {
    Toolkit tk;
    std::vector<uint8_t> field = bytes("ABCD");
    std::vector<bool> shown;  // the bar at each poll, after that pass's step
    tk.platform.onPoll = [&] {
        shown.push_back(tk.platform.vga().plane(1)[static_cast<size_t>((FieldY + 16) * 80 + FieldX)] == 0xFF);
    };
    tk.platform.idle(1600).key(Enter);
    ASSERT_EQ(tk.editor.editField(FieldKind::Text, FieldY, FieldX, 4, Green, field), EditResult::Accepted);
    const std::vector<TestPlatform::Quiet>& quiets = tk.platform.quiets;
    // The loop below uses one index for both lists, so it needs exactly one named span for each
    // sampled poll.
    ASSERT_EQ(quiets.size(), shown.size()) << "one word a poll";
    int changesChecked = 0;
    for (size_t k = 0; k < quiets.size(); ++k) {
        // A span of 0 ticks would make the inner loop check nothing, and a waiting loop would gain
        // no time to rest.
        ASSERT_GE(quiets[k].ticks, 1u);
        size_t j = k + 1;
        // Walks the later polls that still lie inside the span. With a word of 7 ticks given at
        // tick 100, polls up to tick 106 must show the same bar, and the first poll at 107 or
        // later must show the other state.
        for (; j < quiets.size() && quiets[j].seenTick - quiets[k].seenTick < quiets[k].ticks; ++j) {
            ASSERT_EQ(shown[j], shown[k]) << "the bar changed within the span named at tick "
                                          << quiets[k].seenTick;
        }
        // Spans that reach past the last poll have no later sample to compare, so they are not
        // counted.
        if (j < quiets.size()) {
            EXPECT_NE(shown[j], shown[k]) << "no change at the tick named at " << quiets[k].seenTick;
            ++changesChecked;
        }
    }
    // Counts polls whose span was followed to a change, not separate changes; many polls lead to
    // the same one. The floor keeps the test from passing when hardly any span was checked to its
    // end.
    EXPECT_GT(changesChecked, 1000);
}

}  // namespace
}  // namespace ui::test
