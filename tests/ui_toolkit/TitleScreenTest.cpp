#include <gtest/gtest.h>

#include <chrono>
#include <optional>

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
    // A key pressed 20 units into a wait step (100 units each) during the
    // mascots, the animation, the maker lines, and in the endless
    // press-a-key loop ends the title when that step's wait is over.
    for (const int steps : {0, 5, 12, 20, 40, 47, 63}) {
        SCOPED_TRACE(steps);
        Toolkit tk;
        Delay delay(tk.platform);
        TitleScreen title(tk.platform, tk.display, delay);
        const pc::Clock& clock = tk.platform.clock();
        const pc::Clock::Duration pressAt = clock.elapsed() + std::chrono::milliseconds(100 * steps + 20);
        bool drewSomething = false;
        std::optional<pc::Clock::Duration> stepEnd;
        tk.platform.onSleep = [&] {
            drewSomething = drewSomething || !screenBlack(tk.platform.vga());
            if (!stepEnd && clock.elapsed() + std::chrono::milliseconds(100) > pressAt) {
                // The key comes while this step's wait runs.
                (void)tk.platform.keyboard().push(ch('a'));
                (void)tk.platform.keyboard().push(ch('b'));
                stepEnd = clock.elapsed() + std::chrono::milliseconds(100);
            }
        };
        title.runTitleScreen();
        EXPECT_TRUE(drewSomething);
        EXPECT_TRUE(screenBlack(tk.platform.vga()));
        ASSERT_TRUE(stepEnd);
        // (The poll that takes the key moves this platform's clock 1 unit.)
        EXPECT_GE(clock.elapsed(), *stepEnd);
        EXPECT_LE(clock.elapsed(), *stepEnd + std::chrono::milliseconds(1));
        // 'a' was taken by the title, 'b' is left for the terminal.
        ASSERT_TRUE(tk.platform.keyboard().peek());
        EXPECT_EQ(tk.platform.keyboard().peek()->character, 'b');
    }
}

// The steps keep their pace: the mascots' first pause (four steps of 100
// units) is over at 400 units, when the animation draws.
TEST(TitleScreen, StepsTakeTheirUnitsToTheUnit) {
    Toolkit tk;
    Delay delay(tk.platform);
    TitleScreen title(tk.platform, tk.display, delay);
    const pc::Clock& clock = tk.platform.clock();
    const pc::Clock::Duration start = clock.elapsed();
    std::optional<PlaneSnapshot> mascots;
    std::optional<pc::Clock::Duration> firstChange;
    tk.platform.onSleep = [&] {
        const PlaneSnapshot now = PlaneSnapshot::of(tk.platform.vga());
        if (!mascots) {
            mascots = now;
        } else if (!firstChange && !(now == *mascots)) {
            firstChange = clock.elapsed() - start;
            (void)tk.platform.keyboard().push(ch('a'));
        }
    };
    title.runTitleScreen();
    ASSERT_TRUE(firstChange);
    EXPECT_EQ(*firstChange, std::chrono::milliseconds(400));
}

}  // namespace
}  // namespace ui::test
