#pragma once
// The cursor mark: the 8 pixels of pixel row 14 of the cursor cell, drawn
// in a colour and put back from a saved copy. The mark remembers where it
// was drawn, so hiding it after the cursor moved restores the right place.

#include <array>
#include <cstddef>
#include <cstdint>

#include "ui/Display.h"

namespace terminal {

class CursorMark {
public:
    explicit CursorMark(ui::Display& display);

    bool shown() const { return m_shown; }
    // Saves what is under the mark at (row, column) and draws it. Only
    // while hidden: the terminal asks shown() first.
    void show(int row, int column, uint8_t colour);
    // Puts the saved pixels back. Only while shown.
    void hide();

private:
    ui::Display& m_display;
    // The byte under the mark in each plane, and where the mark is.
    std::array<uint8_t, 4> m_saved{};
    int m_y = 0;
    int m_column = 0;
    bool m_shown = false;
};

}  // namespace terminal
