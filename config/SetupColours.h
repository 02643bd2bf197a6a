#pragma once
// Colours and drawing helpers shared by the setup pages: labels in cyan,
// fields and choices in green, each drawn opaque over black so a redraw
// replaces what was there.

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/Display.h"

namespace config {

inline constexpr uint8_t LabelColour = ui::Cyan;
inline constexpr uint8_t FieldColour = ui::Green;

// The work area between the status area and the menu bar.
inline constexpr int WorkAreaTop = 48;
inline constexpr int WorkAreaRows = 384;  // rows 48..431

void drawTextIn(ui::Display& display, uint8_t colour, int row, int column, std::string_view text);
void drawTextIn(ui::Display& display, uint8_t colour, int row, int column, std::span<const uint8_t> text);
// The two caps of a field of `length` characters at (row, column).
void drawFieldCaps(ui::Display& display, int row, int column, int length);
void clearWorkArea(ui::Display& display);

}  // namespace config
