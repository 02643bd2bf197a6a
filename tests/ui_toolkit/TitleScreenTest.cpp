#include <gtest/gtest.h>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/Delay.h"
#include "ui/TitleScreen.h"

namespace ui::test {
namespace {

bool screenBlack(const pc::Vga& vga) {
    for (int p = 0; p < 4; ++p)
        for (size_t i = 0; i < pc::VisiblePlaneBytes; ++i)
            if (vga.plane(p)[i] != 0) return false;
    return true;
}

TEST(TitleScreen, AKeyEndsItAtAnyStepAndIsConsumed) {
    // Wait steps before the key: during the mascots, the animation, the
    // maker lines, and in the endless press-a-key loop.
    for (const int steps : {0, 5, 12, 20, 40, 47, 63}) {
        Toolkit tk;
        Delay delay(tk.platform);
        TitleScreen title(tk.platform, tk.display, delay);
        bool drewSomething = false;
        tk.platform.onPoll = [&] { drewSomething = drewSomething || !screenBlack(tk.platform.vga()); };
        tk.platform.idle(steps).key(ch('a')).key(ch('b'));
        title.runTitleScreen();
        EXPECT_EQ(drewSomething, true) << steps;
        EXPECT_TRUE(screenBlack(tk.platform.vga())) << steps;
        // 'a' was taken by the title; 'b' is left for the terminal.
        EXPECT_EQ(tk.platform.scriptRemaining(), 1u) << steps;
        EXPECT_FALSE(tk.platform.keyboard().peek()) << steps;
        // One wait step of 100 units per poll that found no key.
        EXPECT_EQ(tk.platform.slept(), std::chrono::milliseconds(100) * steps) << steps;
    }
}

}  // namespace
}  // namespace ui::test
