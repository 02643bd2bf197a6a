#pragma once
// The dial window over the phone book list: a magenta frame with the
// "Dial", "Attempt" and "Status" rows, their values in light magenta.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/Display.h"

namespace phonebook {

inline constexpr int DialRowY = 80;
inline constexpr int AttemptRowY = 98;
inline constexpr int StatusRowY = 116;
inline constexpr int DialValueCol = 33;

// Text in one colour on black, replacing what the cells showed.
void drawOpaque(ui::Display& display, int y, int col, std::span<const uint8_t> text, uint8_t colour);
void drawOpaque(ui::Display& display, int y, int col, std::string_view text, uint8_t colour);
// The text padded with blanks (NULs shown as blanks) to width characters.
void drawField(ui::Display& display, int y, int col, std::span<const uint8_t> text, size_t width,
               uint8_t colour);

void drawDialWindow(ui::Display& display);
void showAttemptNumber(ui::Display& display, uint16_t attempt);
void clearDialWindow(ui::Display& display);

}  // namespace phonebook
