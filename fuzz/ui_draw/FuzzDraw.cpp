// Arbitrary drawing calls, positions and sizes included, and arbitrary text
// for the text helpers: nothing may write outside plane memory or read
// outside its input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/Vga.h"
#include "ui/Display.h"
#include "ui/Pictures.h"
#include "ui/TextUtil.h"

namespace {

// Hands out the fuzz input byte by byte. Once it runs dry each read gives 0, so an operation cut
// short still gets all its operands.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    int16_t word() { return static_cast<int16_t>(byte() | (byte() << 8)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once per process and shared by later inputs, while the Display is built anew for each.
    static auto vga = std::make_unique<pc::Vga>();
    ui::Display display(*vga);
    Reader in{data, size};
    std::vector<uint8_t> scratch;
    // Every pass takes the op byte while one is left, so the loop ends for any input.
    while (in.size > 0) {
        const uint8_t op = in.byte();
        const int y = in.word();
        // Signed, so columns left of the screen occur too: byte FFh gives -1.
        const int col = static_cast<int8_t>(in.byte());
        switch (op % 9) {
        case 0: display.setPen(in.byte(), in.byte()); break;
        case 1: display.drawChar(y, col, in.byte()); break;
        case 2: {
            // 0 to 99 bytes, so empty text is drawn as well.
            const size_t n = in.byte() % 100;
            std::vector<uint8_t> text(n, in.byte());
            display.drawText(y, col, text.data(), text.size());
            break;
        }
        case 3: display.fillRect(y, col, in.word(), in.word()); break;
        // The remainder keeps the number below PictureCount, whatever the byte.
        case 4: display.drawPicture(y, col, ui::picture(static_cast<ui::PictureId>(in.byte() % ui::PictureCount))); break;
        case 5: display.drawCell(y, col, in.byte(), in.byte(), in.byte()); break;
        case 6: {
            std::vector<ui::CellInk> run(in.byte() % 100);
            for (auto& c : run) c = ui::CellInk{in.byte(), in.byte(), in.byte()};
            display.drawCells(y, col, run.data(), run.size());
            break;
        }
        case 7: {
            const int w = in.word(), h = in.word();
            // The buffer's size is chosen apart from w and h, so it may be empty or too small for
            // the picture. Only a save that gives a result is drawn back.
            scratch.assign(in.word() & 0x7FFF, 0);
            if (auto saved = display.savePicture(y, col, w, h, scratch)) display.drawPicture(y, col, *saved);
            break;
        }
        case 8: {
            std::vector<uint8_t> tail(in.byte() % 140, in.byte());
            if (!tail.empty()) tail[0] = in.byte();
            (void)ui::splitCommandLine(tail);
            // Some of these helpers get a pointer without a length, so they run only when five
            // bytes are there to read.
            if (tail.size() >= 5) {
                (void)ui::parseDecimal5(tail.data());
                (void)ui::leftJustifyDigits(tail.data(), tail.size());
                ui::blankLeadingZeros(tail.data(), tail.size());
                (void)ui::trimmedLength(tail.data(), tail.size());
                (void)ui::parseHex4(tail.data());
            }
            break;
        }
        }
    }
    return 0;
}
