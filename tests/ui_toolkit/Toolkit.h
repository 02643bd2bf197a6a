/*
 * Gives a test one object that owns a simulated platform and the display, pointer, dialogs and
 * editor built over it, so that keys fed to the platform and pictures taken from its VGA meet in
 * the same objects.
 */
#pragma once
// The toolkit's objects wired over one TestPlatform, as the program wires them.

#include <vector>

#include "tests/ui_toolkit/TestPlatform.h"
#include "ui/Boxes.h"
#include "ui/Chooser.h"
#include "ui/Display.h"
#include "ui/ErrorBox.h"
#include "ui/Font.h"
#include "ui/LineEditor.h"
#include "ui/Pointer.h"
#include "ui/TerminalKeepAlive.h"
#include "ui/TerminalLive.h"
#include "ui/Toolkit.h"

namespace ui::test {

struct Toolkit {
    explicit Toolkit(bool mouseInstalled = true) : platform(mouseInstalled) {
        display.setFont(ownFont());
    }

    // Members are built in declaration order and later ones take earlier ones as arguments, so the
    // platform has to come first and saveBlock has to stand before boxes.
    TestPlatform platform;
    Display display{platform.vga()};
    Pointer pointer{platform};
    TerminalLive terminalLive;
    NoTerminal terminal;
    Chooser chooser{platform, display, pointer, terminalLive, terminal};
    LineEditor editor{platform, display, pointer};
    std::vector<uint8_t> saveBlock = std::vector<uint8_t>(BoxSaveBlockBytes);
    Boxes boxes{display, pointer, saveBlock};
    ui::Toolkit bundle{platform, display, pointer, chooser, boxes, terminalLive};
    ErrorBox errorBox{platform, display, pointer, boxes};
};

inline std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
inline std::string str(std::span<const uint8_t> b) { return {b.begin(), b.end()}; }

}  // namespace ui::test
