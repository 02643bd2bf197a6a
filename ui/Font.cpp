/*
 * Builds the glyph table into the program and returns a view.
 */
#include "ui/Font.h"

namespace ui {

namespace {

constexpr uint8_t OwnFontData[FontBytes] = {
#include "pc/rom/Cp437Font8x16.inc"
};

}  // namespace

FontTable ownFont() { return FontTable(OwnFontData); }

}  // namespace ui
