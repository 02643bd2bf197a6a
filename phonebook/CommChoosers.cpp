/*
 * Draws a phone book entry's seven communication choice groups and lets the user step through them
 * by key or mouse. One constant table holds each group's words, positions and click areas, in the
 * same order as the EntryComm bytes. Each byte is a choice counted from 1, so draw and run first
 * pass the bytes through usableComm, and highlight then indexes the words by value - 1.
 */
#include "phonebook/CommChoosers.h"

#include <array>
#include <string_view>
#include <vector>

#include "phonebook/DialWindow.h"

namespace phonebook {
namespace {

struct Group {
    std::string_view label;
    int labelY, labelCol;
    std::array<std::string_view, 9> choices;
    uint16_t choiceCount;
    bool horizontal;
    // Vertical: choices at choiceCol, rows from firstRow by 16. Horizontal:
    // in firstRow at the columns below.
    int choiceCol, firstRow;
    // Selection and click areas start one column right of the drawn word, because each word begins
    // with a blank: " COM1" is drawn at column 5, its item starts at 6 and is 4 long.
    std::array<ui::ListItem, 9> items;
    int areaWidth;
};

constexpr ui::ListItem vItem(int row, int col, int length) {
    return {static_cast<uint16_t>(row), static_cast<uint16_t>(col), static_cast<uint16_t>(length)};
}

// Each choiceCount must equal the matching entry of CommChoiceCounts, the limit usableComm checks
// a byte against.
constexpr std::array<Group, 7> Groups{{
    {"COM Port", 238, 4, {" COM1", " COM2", " COM3", " COM4"}, 4, false, 5, 270,
     {vItem(270, 6, 4), vItem(286, 6, 4), vItem(302, 6, 4), vItem(318, 6, 4)}, 6},
    {"Baud Rate", 238, 15,
     {"    300", "   1200", "   2400", "   4800", "   9600", "  19200", "  38400", "  57600", " 115200"}, 9,
     false, 15, 270,
     {vItem(270, 16, 6), vItem(286, 16, 6), vItem(302, 16, 6), vItem(318, 16, 6), vItem(334, 16, 6),
      vItem(350, 16, 6), vItem(366, 16, 6), vItem(382, 16, 6), vItem(398, 16, 6)},
     8},
    {"Parity", 238, 27, {"  none", "  even", "   odd", " space", "  mark"}, 5, false, 27, 270,
     {vItem(270, 28, 5), vItem(286, 28, 5), vItem(302, 28, 5), vItem(318, 28, 5), vItem(334, 28, 5)}, 7},
    {"Data Bits", 238, 36, {" 8", " 7"}, 2, false, 39, 270, {vItem(270, 40, 1), vItem(286, 40, 1)}, 3},
    {"Stop Bits", 318, 36, {" 1", " 2"}, 2, false, 39, 350, {vItem(350, 40, 1), vItem(366, 40, 1)}, 3},
    {"Flow Control", 238, 48, {" XON/XOFF", "  RTS/CTS", "   Both"}, 3, false, 49, 270,
     {vItem(270, 50, 8), vItem(286, 50, 8), vItem(302, 50, 8)}, 10},
    {"Local Echo", 334, 49, {" ON", " OFF"}, 2, true, 49, 366, {vItem(366, 50, 2), vItem(366, 55, 3)}, 9},
}};

// Hot keys are not used by these groups.
constexpr std::array<uint8_t, 0> NoHotKeys{};

int choiceY(const Group& g, size_t i) { return g.horizontal ? g.firstRow : g.firstRow + 16 * static_cast<int>(i); }
int choiceCol(const Group& g, size_t i) { return g.horizontal ? (i == 0 ? 49 : 54) : g.choiceCol; }

}  // namespace

void CommChoosers::draw(const EntryComm& raw) {
    const EntryComm bytes = usableComm(raw);
    ui::PointerHidden hidden(m_pointer);
    for (size_t g = 0; g < Groups.size(); ++g) {
        const Group& group = Groups[g];
        drawOpaque(m_display, group.labelY, group.labelCol, group.label, colour::Cyan);
        for (size_t i = 0; i < group.choiceCount; ++i) {
            drawOpaque(m_display, choiceY(group, i), choiceCol(group, i), group.choices[i], colour::Green);
        }
        highlight(g, bytes[g]);
    }
}

void CommChoosers::clear() {
    ui::PointerHidden hidden(m_pointer);
    m_display.setPen(15, 15);
    // Rows 236 to 415 reach from the labels at 238 past the ninth rate, whose row starts at 398.
    m_display.fillRect(236, 1, 78, 180);
}

// value must lie in 1 to choiceCount; 0 would turn into a huge index.
void CommChoosers::highlight(size_t g, uint8_t value) {
    const Group& group = Groups[g];
    // The old light-green choice turns green again.
    m_display.setPen(13, 13);
    const int rows = group.horizontal ? 16 : 16 * group.choiceCount;
    // The whole group is recoloured, since the old value is not passed in; for Baud Rate that is 9
    // rows of 16, y 270 to 413.
    m_display.fillRect(group.firstRow, group.choiceCol, group.areaWidth, rows);
    const size_t i = static_cast<size_t>(value - 1);
    // The longest words have 9 characters, so with the closing blank 10 of the 12 cells are used.
    std::array<uint8_t, 12> text{};
    text.fill(' ');
    const std::string_view word = group.choices[i];
    std::copy(word.begin(), word.end(), text.begin());
    m_display.setPen(15, 5);
    m_display.drawText(choiceY(group, i), choiceCol(group, i), text.data(), word.size() + 1);
}

// Choices go straight into bytes and Cancelled does not undo them: a port chosen before Esc led
// back to the first group stays changed, so a caller that wants to discard needs its own copy.
CommChoosers::End CommChoosers::run(EntryComm& bytes, std::span<const ui::ListItem> otherControls) {
    bytes = usableComm(bytes);
    size_t g = 0;
    for (;;) {
        const Group& group = Groups[g];
        ui::SelectionList list{bytes[g], std::span(group.items).first(group.choiceCount), NoHotKeys};
        std::vector<ui::ListItem> hits(list.items.begin(), list.items.end());
        hits.insert(hits.end(), otherControls.begin(), otherControls.end());
        m_pointer.setHitList(hits);
        const ui::ChooserResult result =
            m_chooser.runChooser(list, group.horizontal ? ui::Orientation::Horizontal : ui::Orientation::Vertical);
        m_pointer.setHitList({});  // hits ends with this pass
        m_chooser.unmarkItem(list, list.selected);
        if (const auto click = m_pointer.pendingClick()) {
            // A click on one of this group's words chose it; any other
            // click belongs to the dialog.
            if (ui::hitItem(list.items, *click) == 0) {
                // This return comes before the choice is stored, so the current group's byte keeps
                // its value while earlier groups keep their new ones.
                return End::Clicked;
            }
            m_pointer.clearPendingClick();
        }
        if (result.outcome == ui::ChooserOutcome::Chosen) {
            bytes[g] = static_cast<uint8_t>(list.selected);
            {
                ui::PointerHidden hidden(m_pointer);
                highlight(g, bytes[g]);
            }
            if (++g == Groups.size()) {
                return End::Completed;
            }
        } else if (result.outcome == ui::ChooserOutcome::Cancelled || m_pointer.cancelPending()) {
            if (g == 0) {
                return End::Cancelled;
            }
            // The byte chosen there is kept and becomes the starting selection of the next pass.
            --g;
        }
    }
}

}  // namespace phonebook
