#pragma once
// Golden screens: pictures a headless run took, compared pixel for pixel
// with the committed ones in docs/screens.
//
// With KAVRO_SCREENS_DIR naming a folder the pictures are copied there
// instead (scripts/screens.sh sets it to docs/screens; look at the changed
// pictures before committing them). On a mismatch the picture taken is kept
// in build/<preset>/screens-actual/ and the failure names it.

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

}  // namespace kavro::test
