/*
 * Checks the tones and pauses that Sound and Delay produce on a virtual clock. Sound reaches the
 * speaker through the port bus, and the speaker keeps a list of tones with their pitch and length,
 * which the tests read back. Sleeping only moves the clock forward, so lengths can be compared
 * closely and no test really waits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui_toolkit/Toolkit.h"
#include "ui/Delay.h"
#include "ui/Sound.h"

namespace ui::test {
namespace {

// The timer divisor is rounded down to a whole number: 1331000 / 1320 = 1008.3 becomes 1008.
double expectedHz(uint16_t n) { return pc::PitInputHz / std::floor(1331000.0 / n); }
double millis(pc::Clock::Duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct SoundFixture {
    TestPlatform platform;
    Delay delay{platform};
    Sound sound{platform, delay};
};

TEST(Sound, BellIsOneToneOf1320) {
    SoundFixture f;
    f.sound.bell();
    const auto tones = f.platform.speaker().tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].frequencyHz, expectedHz(1320), 1e-9);
    // 20 * 20 / 11 is about 36.36 ms.
    EXPECT_NEAR(millis(tones[0].length), 20.0 * 20 / 11, 0.01);
    EXPECT_FALSE(f.platform.speaker().currentFrequency());
}

TEST(Sound, AlertSweepRisesThenFalls) {
    SoundFixture f;
    f.sound.playAlertSweep();
    const auto tones = f.platform.speaker().tones();
    // Seventeen values up and the same seventeen down make 34 tones, so the top value sounds
    // twice, at 16 and 17.
    ASSERT_EQ(tones.size(), 34u);
    for (size_t i = 0; i < 17; ++i) {
        EXPECT_NEAR(tones[i].frequencyHz, expectedHz(AlertSweepValues[i]), 1e-9) << i;
        EXPECT_NEAR(tones[33 - i].frequencyHz, expectedHz(AlertSweepValues[i]), 1e-9) << i;
    }
    for (const pc::Tone& t : tones) {
        // A sweep tone is a tenth of the bell.
        EXPECT_NEAR(millis(t.length), 20.0 * 20 / 11 / 10, 0.01);
    }
    // Bits 0 and 1 gate the timer channel and the speaker; both must be off afterwards.
    EXPECT_EQ(f.platform.ports().in8(0x61) & 0x03, 0);
}

TEST(Sound, AlertFollowsTheSoundOption) {
    SoundFixture on;
    on.sound.alert(1);
    EXPECT_EQ(on.platform.speaker().tones().size(), 3u * 34u);

    SoundFixture off;
    off.sound.alert(SoundOff);
    EXPECT_TRUE(off.platform.speaker().tones().empty());
    // With sound off the alert still pauses for 700 ms in total.
    EXPECT_NEAR(millis(off.platform.slept()), 700.0, 1e-9);
    // The bell sounds whatever the option.
    off.sound.bell();
    EXPECT_EQ(off.platform.speaker().tones().size(), 1u);
}

TEST(Sound, ToneValuesBelowTheTimerRangeGiveItsLowestTone) {
    SoundFixture f;
    // 1331000 / 20 = 66550 exceeds the 16-bit divisor and is capped at 65535. Zero, which cannot
    // be divided by, gets the same divisor.
    f.sound.beep(20, 1);
    f.sound.beep(0, 1);
    const auto tones = f.platform.speaker().tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_NEAR(tones[0].frequencyHz, pc::PitInputHz / 65535.0, 1e-9);
    EXPECT_NEAR(tones[1].frequencyHz, pc::PitInputHz / 65535.0, 1e-9);
}

TEST(Delay, UnitsKeepTheirRatios) {
    SoundFixture f;
    for (const uint32_t n : {10u, 100u, 200u, 542u, 700u}) {
        // Time slept adds up over the loop, so each step measures only its own share: one unit is
        // one millisecond.
        const auto before = f.platform.slept();
        f.delay.delay(n);
        EXPECT_NEAR(millis(f.platform.slept() - before), n * 1.0, 1e-9) << n;
    }
}

}  // namespace
}  // namespace ui::test
