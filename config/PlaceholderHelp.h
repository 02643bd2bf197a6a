#pragma once
// The box beside the Protocol page's command fields that lists the
// placeholders a command template may hold (*P, *B, *D, *F).

#include "ui/Display.h"
#include "ui/Pointer.h"

namespace config {

void showPlaceholderHelp(ui::Display& display, ui::Pointer& pointer);
// Clears pixel rows 80-180 over columns 51-77.
void hidePlaceholderHelp(ui::Display& display, ui::Pointer& pointer);

}  // namespace config
