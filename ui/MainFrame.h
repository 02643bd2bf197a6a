#pragma once
// The fixed frame of the main screen: header band (mascot, banner, version
// badge, serial status, host badge), the two green separator lines and the
// menu bar with its hint. The terminal area between is not touched.

#include "ui/Display.h"
#include "ui/HandsetIndicator.h"
#include "ui/Pointer.h"

namespace ui {

inline constexpr int UpperSeparatorRow = 45;
inline constexpr int LowerSeparatorRow = 434;
inline constexpr int MenuBarRow = 440;
inline constexpr int SecondLineRow = 460;

// The parts of the frame other subsystems own.
class FrameParts {
public:
    virtual ~FrameParts() = default;
    // The port parameters in the top-right corner.
    virtual void drawSerialStatus() = 0;
    // Whether the remote side switched the host badge on.
    virtual bool hostBadgeOn() const = 0;
};

class MainFrame {
public:
    MainFrame(Display& display, Pointer& pointer, HandsetIndicator& handset, FrameParts& parts);

    void drawMainFrame();
    // The five words of the menu bar with their hot letters.
    void drawMenuBar();

private:
    Display& m_display;
    Pointer& m_pointer;
    HandsetIndicator& m_handset;
    FrameParts& m_parts;
};

}  // namespace ui
