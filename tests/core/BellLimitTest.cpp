// Which bells sound: one at least 200 ms after the last that sounded.

#include <gtest/gtest.h>

#include <vector>

#include "core/BellLimit.h"

namespace core::test {
namespace {

using std::chrono::milliseconds;

// Each case feeds a series of bell times in milliseconds to a BellLimit and compares the answers
// one by one. The quiet time runs from the last bell that sounded: with 0, 150 and 300, the silent
// bell at 150 does not count, so 300 sounds.
TEST(BellLimit, ABellSoundsOnly200MillisecondsAfterTheLastThatSounded) {
    struct Case {
        const char* name;
        std::vector<int> atMs;
        std::vector<bool> sounds;
    };
    const Case cases[] = {
        {"the first bell", {5000}, {true}},
        {"one just inside the quiet time", {0, 199}, {true, false}},
        {"one just after it", {0, 200}, {true, true}},
        {"silent bells do not lengthen it", {0, 150, 300}, {true, false, true}},
        {"a flood every 50 ms",
         {0, 50, 100, 150, 200, 250, 300, 350, 400},
         {true, false, false, false, true, false, false, false, true}},
        {"three at once", {7, 7, 7}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new limiter per case, so no earlier bell can silence the first one.
        BellLimit bell;
        std::vector<bool> got;
        for (int at : c.atMs) {
            got.push_back(bell.sounds(milliseconds(at)));
        }
        EXPECT_EQ(got, c.sounds);
    }
}

}  // namespace
}  // namespace core::test
