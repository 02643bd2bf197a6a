#pragma once
// What the session windows (Back, log file, chat, the Terminal menu) use of
// the program around them; the composition root fills it in.

#include <functional>

#include "config/ConfigRecord.h"
#include "pc/Dos.h"
#include "serial/FlowControl.h"
#include "terminal/Terminal.h"
#include "ui/Boxes.h"
#include "ui/Chooser.h"
#include "ui/Display.h"
#include "ui/ErrorBox.h"
#include "ui/Menus.h"
#include "ui/Pointer.h"
#include "ui/Toolkit.h"
#include "ui/ToolkitPlatform.h"

namespace session {

struct SessionParts {
    ui::Toolkit& toolkit;
    ui::ErrorBox& errorBox;
    ui::Menus& menus;
    pc::Dos& dos;
    serial::FlowControl& lines;
    terminal::Terminal& terminal;
    const config::ConfigRecord& config;
    // Whether the critical-error box answers DOS's failures (so that error
    // 83 has already been shown to the user).
    std::function<bool()> criticalBoxInstalled;
};

// Clears whole pixel rows first .. last to black.
void clearRows(ui::Display& display, int first, int last);
// Text in a colour over black.
void drawWords(ui::Display& display, int y, int column, std::string_view text, uint8_t colour);

}  // namespace session
