#pragma once
// The title screen shown once at start-up: mascots, an animation round the
// screen, the maker's lines and the product banner, until a key is pressed.
// The key is consumed and the screen is left black.

#include <string_view>

#include "ui/Delay.h"
#include "ui/Display.h"
#include "ui/ToolkitPlatform.h"

namespace ui {

// The maker's lines of the title screen, each of its fixed width.
inline constexpr std::string_view MakerLine1 = "  Kavro  Software  ";       // 19
inline constexpr std::string_view MakerLine2 = "  Terminal  Works ";        // 18
inline constexpr std::string_view MakerWord = "presents";                   // 8
inline constexpr std::string_view MakerCredit = "A Kavro Software product";  // 24
inline constexpr std::string_view MakerYear = "  2026  ";                   // 8
inline constexpr std::string_view VersionText = "Version 2.0";              // 11

class TitleScreen {
public:
    TitleScreen(ToolkitPlatform& platform, Display& display, Delay& delay);

    // Returns once a key has been pressed.
    void runTitleScreen();

private:
    // One wait step: false when a key ended the title screen.
    [[nodiscard]] bool waitStep();
    [[nodiscard]] bool pause();
    [[nodiscard]] bool showMascotsAndAnimation();
    [[nodiscard]] bool showMaker();
    void showBanner();
    void clearScreen();
    void drawWord(int y, int col, std::string_view text);

    ToolkitPlatform& m_platform;
    Display& m_display;
    Delay& m_delay;
};

}  // namespace ui
