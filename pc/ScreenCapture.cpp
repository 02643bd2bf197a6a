/*
 * Saves, loads and reads back screen images whose pixels are palette indices. The PNG functions
 * convert between such a frame and a file by way of DefaultPalette, and dumpPlanes writes the raw
 * video memory instead. Text is recognised by comparing cells with the ROM font: showsText checks
 * for expected characters, while readText finds unknown ones through a glyph index built on first
 * use. Cells start at any pixel row but at whole text columns.
 */
#include "pc/ScreenCapture.h"

#include <png.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace pc {

namespace {

constexpr int GlyphRows = Vga::FontGlyphRows;
constexpr int GlyphWidth = Vga::FontGlyphWidth;

// The colour index of pixel (x, y) of the cell at pixel row y0, column col.
uint8_t cellPixel(const IndexedFrame& frame, int y0, int col, int line, int bit) {
    // Pixels lie row by row, one byte each, so a step down is ScreenWidth bytes.
    return frame[static_cast<size_t>((y0 + line) * ScreenWidth + col * GlyphWidth + bit)];
}

// Here y is a pixel row and col a text column. The whole glyph height must fit, since cellPixel
// does no bounds check.
bool cellInside(int y, int col) {
    return y >= 0 && y + GlyphRows <= ScreenHeight && col >= 0 && col < TextColumns;
}

// Tests for one character in whatever two colours the cell uses. The first pixel under a set bit
// fixes the foreground, the first under a clear bit the background, and every later pixel must
// agree.
bool cellShows(const IndexedFrame& frame, int y, int col, uint8_t character) {
    const auto font = Vga::romFont();
    int fg = -1, bg = -1;
    for (int line = 0; line < GlyphRows; ++line) {
        const uint8_t bits =
            font[static_cast<size_t>(character) * GlyphRows + static_cast<size_t>(line)];
        for (int bit = 0; bit < GlyphWidth; ++bit) {
            const int colour = cellPixel(frame, y, col, line, bit);
            // The highest bit is the leftmost pixel: for a glyph row of 0x18, pixels 3 and 4 are
            // foreground and the other six background.
            int& expected = (bits & (0x80 >> bit)) ? fg : bg;
            if (expected < 0) {
                expected = colour;
            } else if (expected != colour) {
                return false;
            }
        }
    }
    // A glyph with set and clear bits in one colour is a solid block, not the glyph.
    return fg < 0 || bg < 0 || fg != bg;
}

using GlyphBits = std::array<uint8_t, GlyphRows>;

struct GlyphHash {
    size_t operator()(const GlyphBits& bits) const {
        size_t h = 0;
        for (uint8_t b : bits) {
            h = h * 131 + b;
        }
        return h;
    }
};

// Glyph bitmaps to characters; the first (lowest) character wins.
const std::unordered_map<GlyphBits, uint8_t, GlyphHash>& glyphIndex() {
    // Built once, on the first call, and only read afterwards.
    static const auto index = [] {
        std::unordered_map<GlyphBits, uint8_t, GlyphHash> map;
        const auto font = Vga::romFont();
        // Printable ASCII first, so ' ' beats NUL and FFh for an empty cell.
        for (int pass = 0; pass < 2; ++pass) {
            for (int c = 0; c < 256; ++c) {
                const bool ascii = c >= 0x20 && c < 0x7F;
                if (ascii != (pass == 0)) {
                    continue;
                }
                GlyphBits bits{};
                for (int line = 0; line < GlyphRows; ++line) {
                    bits[static_cast<size_t>(line)] =
                        font[static_cast<size_t>(c * GlyphRows + line)];
                }
                // emplace leaves an existing entry alone, so for glyphs that look the same the
                // character met first is kept.
                map.emplace(bits, static_cast<uint8_t>(c));
            }
        }
        return map;
    }();
    return index;
}

// Returns the character code of a cell without knowing its colours. The top left pixel is taken as
// background; if the glyph itself covers that pixel, the collected bits come out inverted, which
// the second lookup makes up for.
char readCell(const IndexedFrame& frame, int y, int col) {
    const uint8_t background = cellPixel(frame, y, col, 0, 0);
    int other = -1;
    GlyphBits asForeground{};  // bits set where the colour differs from the background
    for (int line = 0; line < GlyphRows; ++line) {
        for (int bit = 0; bit < GlyphWidth; ++bit) {
            const uint8_t colour = cellPixel(frame, y, col, line, bit);
            if (colour == background) {
                continue;
            }
            if (other >= 0 && other != colour) {
                return '?';  // more than two colours
            }
            other = colour;
            asForeground[static_cast<size_t>(line)] |= static_cast<uint8_t>(0x80 >> bit);
        }
    }
    // A cell of one colour has no bits set, so it is looked up as an empty glyph whatever that
    // colour is.
    const auto& index = glyphIndex();
    if (auto it = index.find(asForeground); it != index.end()) {
        return static_cast<char>(it->second);
    }
    GlyphBits inverse{};
    for (size_t i = 0; i < inverse.size(); ++i) {
        inverse[i] = static_cast<uint8_t>(~asForeground[i]);
    }
    if (auto it = index.find(inverse); it != index.end()) {
        return static_cast<char>(it->second);
    }
    // Callers cannot tell this from a real question mark on the screen.
    return '?';
}

}  // namespace

bool savePng(const IndexedFrame& frame, const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = ScreenWidth;
    image.height = ScreenHeight;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(DefaultPalette.size());
    // Three bytes per colour, with room for 16 colours; a larger palette would need a larger
    // array.
    std::array<uint8_t, 16 * 3> colormap{};
    for (size_t i = 0; i < DefaultPalette.size(); ++i) {
        colormap[i * 3] = DefaultPalette[i].r;
        colormap[i * 3 + 1] = DefaultPalette[i].g;
        colormap[i * 3 + 2] = DefaultPalette[i].b;
    }
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, frame.data(), ScreenWidth,
                                            colormap.data()) != 0;
    png_image_free(&image);
    if (!ok) {
        // A failed write may leave part of a file behind, so it is removed.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    return ok;
}

bool loadPng(const std::filesystem::path& path, IndexedFrame& frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return false;
    }
    // Only begin_read has run at this point, so the image must be freed by hand; finish_read below
    // does that itself.
    if (image.width != ScreenWidth || image.height != ScreenHeight) {
        png_image_free(&image);
        return false;
    }
    // Asking for RGB makes libpng expand palette and grey files too, so each pixel is three bytes
    // below.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
        return false;
    }
    // Colours must match the palette exactly, and the lowest index wins for a repeated colour. An
    // unknown colour fails the load after earlier pixels of frame have already been replaced.
    for (size_t i = 0; i < frame.size(); ++i) {
        const Rgb pixel{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        size_t found = DefaultPalette.size();
        for (size_t c = 0; c < DefaultPalette.size(); ++c) {
            if (DefaultPalette[c] == pixel) {
                found = c;
                break;
            }
        }
        if (found == DefaultPalette.size()) {
            return false;
        }
        frame[i] = static_cast<uint8_t>(found);
    }
    return true;
}

// Writes the four planes one after another, PlaneBytes each. In text mode the cells follow, low
// byte first: 0x1F41 becomes 41 1F.
bool dumpPlanes(const Vga& vga, const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint8_t> plane(PlaneBytes);
    for (int p = 0; p < 4 && out; ++p) {
        vga.readPlane(p, 0, plane);
        out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(PlaneBytes));
    }
    if (vga.mode() == VideoMode::Text80x25) {
        for (uint16_t cell : vga.textCells()) {
            const char bytes[2] = {static_cast<char>(cell & 0xFF), static_cast<char>(cell >> 8)};
            out.write(bytes, 2);
        }
    }
    // Closing flushes the buffer, so the test after it also catches a write that fails only then.
    out.close();
    if (!out) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return false;
    }
    return true;
}

// The text must fit on the row as a whole; it does not wrap. An empty text is found at any valid
// cell.
bool showsText(const IndexedFrame& frame, int y, int col, std::string_view cp437) {
    if (!cellInside(y, col) || col + static_cast<int>(cp437.size()) > TextColumns) {
        return false;
    }
    for (size_t i = 0; i < cp437.size(); ++i) {
        if (!cellShows(frame, y, col + static_cast<int>(i), static_cast<uint8_t>(cp437[i]))) {
            return false;
        }
    }
    return true;
}

// Stops at the right edge, so the result may be shorter than length, and it is empty when the
// first cell is off the screen.
std::string readText(const IndexedFrame& frame, int y, int col, int length) {
    std::string out;
    for (int i = 0; i < length && cellInside(y, col + i); ++i) {
        out += readCell(frame, y, col + i);
    }
    return out;
}

}  // namespace pc
