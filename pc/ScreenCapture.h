#pragma once
// Pictures of the screen for tests and users: a PNG of what the VGA shows
// (640 x 480, 4-bit palette image with the exact palette colours), a raw dump
// of the four planes, and reading text back from a frame by matching the
// glyphs of the ROM font.

#include <filesystem>
#include <string>
#include <string_view>

#include "pc/Vga.h"

namespace pc {

// Writes a palette PNG of the frame; false (and nothing left behind) on error.
[[nodiscard]] bool savePng(const IndexedFrame& frame, const std::filesystem::path& path);
// Reads back a PNG written by savePng (or any 640 x 480 image whose colours
// are all palette colours); false when it is not such an image.
[[nodiscard]] bool loadPng(const std::filesystem::path& path, IndexedFrame& frame);

// The four planes, 64 KB each, plane 0 first (off-screen memory included);
// in text mode the 4000 bytes of character/attribute cells follow.
[[nodiscard]] bool dumpPlanes(const Vga& vga, const std::filesystem::path& path);

// True when the frame shows `cp437` starting at pixel row y, text column col:
// each 8 x 16 cell holds the ROM glyph in one foreground and one background
// colour (any pair; a space is any single colour).
bool showsText(const IndexedFrame& frame, int y, int col, std::string_view cp437);

// The text the frame shows there, '?' where a cell holds no ROM glyph.
std::string readText(const IndexedFrame& frame, int y, int col, int length);

}  // namespace pc
