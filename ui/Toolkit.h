#pragma once
// The toolkit objects every feature window works with, bundled so that a
// feature takes one reference instead of six. The program builds one bundle
// over its own objects (core/Kavro); tests build one over theirs.

#include "ui/Boxes.h"
#include "ui/Chooser.h"
#include "ui/Display.h"
#include "ui/Pointer.h"
#include "ui/TerminalLive.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

struct Toolkit {
    ToolkitPlatform& platform;
    Display& display;
    Pointer& pointer;
    Chooser& chooser;
    Boxes& boxes;
    TerminalLive& terminalLive;
};

}  // namespace ui
