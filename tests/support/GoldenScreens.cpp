/*
 * Checks pictures that a run has left in its folder, working on palette indices, one per pixel,
 * row by row. Comparison against the references goes name by name: a missing picture or a mismatch
 * is reported and the next name is taken, while an unreadable picture ends the whole check. One
 * environment variable turns comparing into copying, so the same test both checks and renews the
 * references. The frame check needs no reference, as it works out the expected colours from the
 * frame's corners and base colour.
 */
#include "tests/support/GoldenScreens.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pc/ScreenCapture.h"

namespace kavro::test {

namespace {

constexpr int Width = 640;

// Where a picture that differs is kept: beside the build's programs.
std::filesystem::path actualFolder() {
    // The folder sits next to the program folder, not in it: programs in build/x/bin give
    // build/x/screens-actual.
    return std::filesystem::path(KAVRO_BIN_DIR).parent_path() / "screens-actual";
}

}  // namespace

void expectScreensAsInDocs(const TempDir& dir, const std::vector<std::string>& names,
                           const std::vector<ScreenArea>& blinking) {
    const std::filesystem::path docs = std::filesystem::path(KAVRO_SOURCE_DIR) / "docs/screens";
    const char* regenerate = std::getenv("KAVRO_SCREENS_DIR");
    for (const std::string& name : names) {
        const std::filesystem::path taken = dir / name;
        if (!std::filesystem::exists(taken)) {
            ADD_FAILURE() << "the run took no picture " << name;
            continue;
        }
        // Regenerating skips the comparison altogether, so in this mode a changed picture does not
        // fail the test; only one that was not taken does.
        if (regenerate != nullptr) {
            std::filesystem::copy_file(taken, std::filesystem::path(regenerate) / name,
                                       std::filesystem::copy_options::overwrite_existing);
            continue;
        }
        auto now = std::make_unique<pc::IndexedFrame>();
        auto golden = std::make_unique<pc::IndexedFrame>();
        // A failed ASSERT returns from the whole function, so the names after this one are not
        // looked at.
        ASSERT_TRUE(pc::loadPng(taken, *now)) << name;
        ASSERT_TRUE(pc::loadPng(docs / name, *golden)) << "no reference docs/screens/" << name;
        size_t differing = 0;
        // The box starts inside out, so the first differing pixel sets all four edges. If only
        // pixel 1285 differs, x is 5 and y is 2 (2 * 640 + 5), and the box becomes x 5-5, y 2-2.
        int left = Width, top = 480, right = -1, bottom = -1;
        for (size_t i = 0; i < now->size(); ++i) {
            if ((*now)[i] == (*golden)[i])
                continue;
            const int x = static_cast<int>(i % Width);
            const int y = static_cast<int>(i / Width);
            const bool blinks =
                std::any_of(blinking.begin(), blinking.end(), [&](const ScreenArea& a) {
                    // Right and bottom edges are exclusive: an area of x 0, y 62, width 8, height
                    // 1 covers x 0 to 7 on row 62 alone.
                    return x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height;
                });
            if (blinks)
                continue;
            ++differing;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
        if (differing == 0)
            continue;
        // The picture taken lies in the test's temporary folder, which is removed with the test,
        // so a copy has to be put elsewhere before the failure names it.
        std::filesystem::create_directories(actualFolder());
        const std::filesystem::path kept = actualFolder() / name;
        std::filesystem::copy_file(taken, kept, std::filesystem::copy_options::overwrite_existing);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from docs/screens/" << name
                      << " within x " << left << "-" << right << ", y " << top << "-" << bottom
                      << "; the picture taken is " << kept.string()
                      << " (scripts/screens.sh takes it over when the change is meant)";
    }
}

// Unlike the comparison, this asks for each picture's presence in both modes, and copies on top of
// that when the variable is set.
void keepScreens(const TempDir& dir, const std::vector<std::string>& names) {
    const char* out = std::getenv("KAVRO_SCREENS_DIR");
    for (const std::string& name : names) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        if (out != nullptr) {
            std::filesystem::copy_file(dir / name, std::filesystem::path(out) / name,
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

// The corners must lie inside the picture, since the pixel index is worked out from them without a
// range check.
void expectFrameWhole(const TempDir& dir, const std::string& name, const BevelledFrame& frame) {
    auto shot = std::make_unique<pc::IndexedFrame>();
    ASSERT_TRUE(pc::loadPng(dir / name, *shot)) << "the run took no picture " << name;
    const auto bright = static_cast<uint8_t>(frame.base + 8);
    // Each line of the frame as runs of wrong pixels, so a failure says where the cut is.
    for (int inset = 0; inset < 3; ++inset) {
        // Insets 0 and 2 are the outer and inner lines in the base colour, inset 1 the bright one
        // between: base 1 gives 1, 9, 1.
        const uint8_t expected = inset == 1 ? bright : frame.base;
        const int left = frame.left + inset, right = frame.right - inset;
        const int top = frame.top + inset, bottom = frame.bottom - inset;
        std::vector<std::pair<int, int>> line;  // (x, y) of the line's pixels in order
        // Walks once round the rectangle: top, right side, bottom, left side. Neighbours in the
        // list are neighbours on screen, so a cut that goes round a corner stays one run. Corner
        // pixels are listed twice, so a wrong one adds 2 to the count, and one at the top left can
        // open a run at both ends of the walk.
        for (int x = left; x <= right; ++x) line.emplace_back(x, top);
        for (int y = top; y <= bottom; ++y) line.emplace_back(right, y);
        for (int x = right; x >= left; --x) line.emplace_back(x, bottom);
        for (int y = bottom; y >= top; --y) line.emplace_back(left, y);
        size_t wrong = 0;
        bool inRun = false;
        std::string runs;
        for (const auto& [x, y] : line) {
            const uint8_t pixel = (*shot)[static_cast<size_t>(y * Width + x)];
            const bool bad = pixel != expected;
            // Only the first pixel of a run is written down, with the colour found there; the
            // count tells how much is wrong in total.
            if (bad && !inRun) {
                runs += " (" + std::to_string(x) + "," + std::to_string(y) + ") colour " +
                        std::to_string(pixel) + ";";
            }
            inRun = bad;
            wrong += bad ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << name << ": the frame line " << inset
                             << " pixels in from the edge is not colour "
                             << static_cast<int>(expected) << " at" << runs;
    }
}

}  // namespace kavro::test
