// Renders toolkit pieces that the program shows only in later dialogs (a
// page frame with the OK/CANCEL panel, the error box) over the main frame:
//   ui_toolkit_screens <out-dir>
// writes <out-dir>/error-box.png.

#include <cstdio>
#include <filesystem>
#include <memory>

#include "pc/ScreenCapture.h"
#include "tests/ui_toolkit/Toolkit.h"
#include "ui/Boxes.h"
#include "ui/HandsetIndicator.h"
#include "ui/MainFrame.h"

namespace {

struct NoParts final : ui::FrameParts {
    void drawSerialStatus() override {}
    bool hostBadgeOn() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ui_toolkit_screens <out-dir>\n");
        return 2;
    }
    const std::filesystem::path out = std::filesystem::path(argv[1]) / "error-box.png";
    ui::test::Toolkit tk;
    NoParts parts;
    ui::HandsetIndicator handset;
    ui::MainFrame frame(tk.display, tk.pointer, handset, parts);
    frame.drawMainFrame();
    drawPageFrame(tk.display);
    tk.pointer.initMouse(true);
    tk.boxes.showOkCancelPanel();
    bool saved = false;
    // Taken while the box waits for Enter.
    tk.platform.onPoll = [&] {
        if (saved) return;
        auto picture = std::make_unique<pc::IndexedFrame>();
        tk.platform.vga().render(*picture, true);
        saved = pc::savePng(*picture, out);
    };
    tk.platform.idle(2).key(ui::test::Enter);
    tk.errorBox.showErrorBox(ui::ErrorCode::BadFilename, false);
    if (!saved) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
