// Renders every built-in picture through Display into the virtual VGA and
// writes the screen pages, stacked, as one PNG: a contact sheet of the
// artwork. Usage: ui_contact_sheet <out.png> [scale]

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "pc/Vga.h"
#include "ui/Display.h"
#include "ui/Pictures.h"

namespace {

// Turns the picture catalogue into one tall RGB image. layout gives each picture a page and a
// position; main draws one page at a time into a single virtual VGA, renders it to palette indexes
// and copies these, enlarged, into that page's part of the buffer; writePng then encodes the
// buffer. The exit code is 2 without an output path and 1 when the PNG cannot be written.
constexpr int GapCols = 1;
// Counted in pixel rows, whereas GapCols counts byte columns of 8 pixels, so the gap is 8 pixels
// in both directions.
constexpr int GapRows = 8;
constexpr int Margin = 8;

// page counts from 0, y is a pixel row within the page and col is a byte column, the units
// drawPicture takes.
struct Placement {
    ui::PictureId id;
    int page, y, col;
};

// Shelf packing, tallest first, onto as many 640 x 480 pages as needed.
std::vector<Placement> layout() {
    std::vector<ui::PictureEntry> entries(ui::pictureCatalogue().begin(), ui::pictureCatalogue().end());
    // The stable sort keeps catalogue order among pictures of equal height, so the same catalogue
    // gives the same sheet.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.picture.heightRows() > b.picture.heightRows();
    });
    std::vector<Placement> out;
    int page = 0, y = Margin, col = 1, shelf = 0;
    for (const auto& e : entries) {
        const int w = e.picture.widthBytes(), h = e.picture.heightRows();
        // The last byte column stays free: a picture 21 bytes wide still fits at column 58 (58 +
        // 21 = 79) but starts a new shelf from column 59.
        if (col + w > ui::BytesPerRow - 1) {
            y += shelf + GapRows;
            col = 1;
            shelf = 0;
        }
        // Tested after the shelf change, because that moves y. A picture 56 rows high fits down to
        // y = 416 (480 - 8 - 56).
        if (y + h > pc::ScreenHeight - Margin) {
            ++page;
            y = Margin;
            col = 1;
            shelf = 0;
        }
        out.push_back({e.id, page, y, col});
        col += w + GapCols;
        shelf = std::max(shelf, h);
    }
    return out;
}

// Expects rgb to hold height rows of width * 3 bytes without padding. Returns false if the file
// cannot be opened, libpng fails or closing fails.
bool writePng(const char* path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back here, where setjmp then yields nonzero and the cleanup
    // runs. The null tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so its result counts as part of the
    // write.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.png> [scale]\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is no number, which becomes 1; 9 becomes 4, and no argument means
    // 2.
    const int scale = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 4) : 2;
    const auto placements = layout();
    // layout never goes back to an earlier page, so the last placement holds the highest page
    // number.
    const int pages = placements.empty() ? 1 : placements.back().page + 1;

    const int width = pc::ScreenWidth * scale;
    const int height = pc::ScreenHeight * pages * scale;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    auto vga = std::make_unique<pc::Vga>();
    auto frame = std::make_unique<pc::IndexedFrame>();
    for (int page = 0; page < pages; ++page) {
        vga->setMode(pc::VideoMode::Graphics640x480);
        ui::Display display(*vga);
        display.setPen(15, 7);  // dark grey behind the black picture rectangles
        // Covers the whole screen, so nothing of the previous page remains; the pictures have to
        // follow it.
        display.fillRect(0, 0, ui::BytesPerRow, pc::ScreenHeight);
        for (const auto& p : placements)
            if (p.page == page) display.drawPicture(p.y, p.col, ui::picture(p.id));
        vga->render(*frame, false);
        for (int y = 0; y < pc::ScreenHeight * scale; ++y) {
            for (int x = 0; x < width; ++x) {
                // Integer division repeats each source pixel: at scale 2, output pixels 0 and 1 of
                // rows 0 and 1 all read frame entry 0.
                const auto c = pc::DefaultPalette[(*frame)[static_cast<size_t>(y / scale) * pc::ScreenWidth +
                                                           static_cast<size_t>(x / scale)]];
                // Pages are stacked downwards: at scale 2, page 1 begins at output row 960.
                uint8_t* out = rgb.data() + (static_cast<size_t>(page * pc::ScreenHeight * scale + y) * static_cast<size_t>(width) +
                                             static_cast<size_t>(x)) * 3;
                out[0] = c.r;
                out[1] = c.g;
                out[2] = c.b;
            }
        }
    }
    if (!writePng(argv[1], width, height, rgb)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
