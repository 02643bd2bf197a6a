#pragma once
// The error box: one of seven fixed messages in a framed box in the middle
// of the screen, closed only by Enter. Non-fatal boxes put back the screen
// under them; the fatal form is shown just before the program ends.

#include <array>
#include <cstdint>
#include <string_view>

#include "ui/Boxes.h"
#include "ui/Display.h"
#include "ui/Pointer.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

enum class ErrorCode : uint8_t {
    BadFilename = 0,
    DiskFull = 1,
    InsufficientMemory = 2,  // fatal
    NoCarrier = 3,
    InvalidDrive = 4,
    InvalidPath = 5,
    MemoryError = 6,  // fatal
};

inline constexpr size_t ErrorMessageLength = 19;

// The message of a code, blank-padded to 19 characters.
[[nodiscard]] std::string_view errorMessage(ErrorCode code);

class ErrorBox {
public:
    ErrorBox(ToolkitPlatform& platform, Display& display, Pointer& pointer, Boxes& boxes);

    // Shows the message and waits for Enter; every other key is discarded
    // and the mouse is not looked at.
    void showErrorBox(ErrorCode code, bool fatal);

private:
    ToolkitPlatform& m_platform;
    Display& m_display;
    Pointer& m_pointer;
    Boxes& m_boxes;
};

}  // namespace ui
