// The communication choice block over a phone book entry's seven bytes (no
// FIFO, no Save): keyboard order, cancelling back out, clicks on choices of
// other groups, and clicks on the dialog's own controls left pending.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "config/CommBlock.h"
#include "tests/ui_toolkit/Toolkit.h"

namespace config {
namespace {

using namespace ui::test;

constexpr ui::StepId BlockStep = 7;
constexpr ui::StepId YesStep = 3;  // another control of the entry editor
constexpr ui::Hotspot YesHotspot{116, 272, 132, 296, YesStep, 0};

struct BlockCase {
    const char* name;
    std::function<void(TestPlatform&)> script;
    CommBlockEnd end;
    std::array<uint8_t, 7> values;
};

TEST(CommBlock, SevenGroupsOverAnEntryCopy) {
    const std::array<uint8_t, 7> start = {1, 3, 1, 1, 1, 3, 2};
    const auto enters = [](TestPlatform& p, int n) {
        for (int i = 0; i < n; ++i) p.key(Enter);
    };
    const BlockCase cases[] = {
        {"seven enters finish", [&](TestPlatform& p) { enters(p, 7); }, CommBlockEnd::Finished, start},
        {"esc in the first group goes back", [](TestPlatform& p) { p.key(Esc); }, CommBlockEnd::Back, start},
        {"esc walks back group by group",
         [](TestPlatform& p) { p.key(Down).key(Enter).key(Down).key(Down).key(Enter).key(Esc).key(Esc).key(Esc); },
         CommBlockEnd::Back,
         {2, 5, 1, 1, 1, 3, 2}},
        {"a click on 9600 continues at the baud rate",
         [&](TestPlatform& p) {
             p.clickAt(150, 340);
             enters(p, 6);
         },
         CommBlockEnd::Finished,
         {1, 5, 1, 1, 1, 3, 2}},
        {"a click on local echo ON from the first group",
         [&](TestPlatform& p) {
             p.clickAt(400, 372);
             p.key(Enter);
         },
         CommBlockEnd::Finished,
         {1, 3, 1, 1, 1, 3, 1}},
        {"where FIFO would be is nothing without it",
         [&](TestPlatform& p) {
             p.clickAt(510, 276);
             enters(p, 7);
         },
         CommBlockEnd::Finished,
         start},
        {"a click on another control ends the block",
         [](TestPlatform& p) { p.key(Down).key(Enter).clickAt(280, 120); },
         CommBlockEnd::Clicked,
         {2, 3, 1, 1, 1, 3, 2}},
        {"a right click cancels every group",
         [](TestPlatform& p) { p.key(Enter).key(Enter).clickAt(300, 300, pc::MouseButton::Right); },
         CommBlockEnd::Back,
         start},
    };
    for (const BlockCase& c : cases) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        std::vector<ui::Hotspot> table;
        const auto choices = commBlockHotspots(BlockStep);
        table.insert(table.end(), choices.begin(), choices.begin() + commChoiceCount(CommGroupsWithoutFifo));
        table.push_back(YesHotspot);
        tk.pointer.setHotspotTable(table);
        tk.pointer.setRightClickCancels(true);
        CommBlock block(tk.display, tk.pointer, tk.chooser);
        std::array<uint8_t, 7> values = start;
        block.drawCommBlock(values);
        c.script(tk.platform);
        EXPECT_EQ(block.runCommBlock(values, BlockStep, std::nullopt), c.end) << c.name;
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_FALSE(tk.platform.starved()) << c.name;
        if (c.end == CommBlockEnd::Clicked) {
            const auto spot = tk.pointer.dispatchClick();
            ASSERT_TRUE(spot.has_value()) << c.name;
            EXPECT_EQ(spot->step, YesStep) << c.name;
        } else {
            EXPECT_FALSE(tk.pointer.pendingClick().has_value()) << c.name;
        }
    }
}

// A directory field of the Communication page: its hotspot is 18 rows high
// (150 to 167), two more than a line of text.
TEST(CommBlock, AClickAnywhereOnATallerControlEndsTheBlock) {
    constexpr ui::StepId FieldStep = 1;
    constexpr ui::Hotspot Field{150, 208, 167, 368, FieldStep, 0};
    for (const int row : {150, 166, 167}) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        std::vector<ui::Hotspot> table{Field};
        const auto choices = commBlockHotspots(BlockStep);
        table.insert(table.end(), choices.begin(), choices.end());
        tk.pointer.setHotspotTable(table);
        CommBlock block(tk.display, tk.pointer, tk.chooser);
        std::array<uint8_t, 9> values = {1, 3, 1, 1, 1, 3, 2, 1, 1};
        block.drawCommBlock(values);
        tk.platform.clickAt(250, row);
        EXPECT_EQ(block.runCommBlock(values, BlockStep, std::nullopt), CommBlockEnd::Clicked)
            << row;
        const auto spot = tk.pointer.dispatchClick();
        ASSERT_TRUE(spot.has_value()) << row;
        EXPECT_EQ(spot->step, FieldStep) << row;
    }
}

// After a group's chooser ends, its highlight area holds only the choices'
// words: the chooser's marks beside a short choice ("Both", whose right
// mark sits at text column 58) are gone from every plane.
TEST(CommBlock, LeavingAGroupLeavesNoMarkBesideItsChoice) {
    struct MarkCase {
        const char* name;
        int downs;   // in Flow Control, after the five groups before it
        int row;     // pixel row of the choice
        int column;  // text column of the right mark
    };
    const MarkCase cases[] = {
        {"Both", 2, 302, 58},
        {"RTS/CTS", 1, 286, 58},
        {"XON/XOFF", 0, 270, 58},
    };
    for (const MarkCase& c : cases) {
        Toolkit tk;
        tk.pointer.initMouse(false);
        const auto table = commBlockHotspots(BlockStep);
        tk.pointer.setHotspotTable(table);
        CommBlock block(tk.display, tk.pointer, tk.chooser);
        std::array<uint8_t, 9> values = {1, 3, 1, 1, 1, 1, 2, 1, 1};
        block.drawCommBlock(values);
        tk.platform.keys("\r\r\r\r\r");
        for (int i = 0; i < c.downs; ++i) tk.platform.key(Down);
        tk.platform.keys("\r\r\r\r");
        EXPECT_EQ(block.runCommBlock(values, BlockStep, std::nullopt), CommBlockEnd::Finished)
            << c.name;
        for (int y = c.row; y < c.row + 16; ++y) {
            for (int p = 0; p < 4; ++p) {
                EXPECT_EQ(tk.platform.vga().plane(p)[y * 80 + c.column], 0)
                    << c.name << ": plane " << p << ", row " << y;
            }
        }
    }
}

TEST(CommBlock, ArrivingByAClickStartsAtTheClickedChoice) {
    Toolkit tk;
    tk.pointer.initMouse(false);
    const auto table = commBlockHotspots(BlockStep);
    tk.pointer.setHotspotTable(table);
    CommBlock block(tk.display, tk.pointer, tk.chooser);
    std::array<uint8_t, 9> values = {1, 3, 1, 1, 1, 3, 2, 1, 1};
    // The hotspot of "  odd" (Parity, third choice): Parity and the six groups after it.
    const ui::Hotspot odd = table[13 + 2];
    tk.platform.keys("\r\r\r\r\r\r\r");
    EXPECT_EQ(block.runCommBlock(values, BlockStep, odd), CommBlockEnd::Finished);
    EXPECT_EQ(values, (std::array<uint8_t, 9>{1, 3, 3, 1, 1, 3, 2, 1, 1}));
    EXPECT_TRUE(tk.platform.scriptDone());
}

}  // namespace
}  // namespace config
