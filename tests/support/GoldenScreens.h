#pragma once
// Golden screens: pictures a headless run took, compared pixel for pixel
// with the committed ones in docs/screens.
//
// With KAVRO_SCREENS_DIR naming a folder the pictures are copied there
// instead (scripts/screens.sh sets it to docs/screens; look at the changed
// pictures before committing them). On a mismatch the picture taken is kept
// in build/<preset>/screens-actual/ and the failure names it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"

namespace kavro::test {

// A rectangle of the screen in pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The terminal's cursor mark in the top-left cell: it blinks on the PC's
// clock, whose ticks at a given step of a run vary a little with the
// host's scheduling, so its pixels may be in either phase.
inline constexpr ScreenArea HomeCursorMark{0, 62, 8, 1};

// Checks (or regenerates) each named picture in `dir` against docs/screens;
// pixels inside `blinking` are not compared.
void expectScreensAsInDocs(const TempDir& dir, const std::vector<std::string>& names,
                           const std::vector<ScreenArea>& blinking = {});

// Pictures of a live call, not compared: each named one must have been
// taken, and is copied to KAVRO_SCREENS_DIR when that names a folder.
void keepScreens(const TempDir& dir, const std::vector<std::string>& names);

// A bevelled frame: three pixels thick in `base`, its middle line in the
// bright colour base + 8. Outer corners, both inclusive.
struct BevelledFrame {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    uint8_t base = 0;
};

// Checks every pixel of the frame in the picture `name` in `dir`: a picture
// or text drawn over it shows as the run of pixels where the frame is cut.
void expectFrameWhole(const TempDir& dir, const std::string& name, const BevelledFrame& frame);

}  // namespace kavro::test
