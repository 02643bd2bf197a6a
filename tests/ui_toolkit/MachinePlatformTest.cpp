// The toolkit on the program's own platform: a headless machine with a
// virtual clock, keys and mouse events going through its devices and its
// host servicing.

#include <gtest/gtest.h>

#include <memory>

#include "pc/Machine.h"
#include "pc/PlatformConfig.h"
#include "pc/host/HeadlessHost.h"
#include "tests/ui_toolkit/TestPlatform.h"
#include "ui/Chooser.h"
#include "ui/Display.h"
#include "ui/Menus.h"
#include "ui/Pointer.h"
#include "ui/Sound.h"

namespace ui::test {
namespace {

// config.set returns something that tests false when a setting is accepted, so both calls expect
// false. The video mode is set here because the tests read pixels of the 640x480 screen straight
// from the planes.
std::unique_ptr<pc::Machine> headlessMachine() {
    pc::PlatformConfig config;
    EXPECT_FALSE(config.set("clock.mode=virtual"));
    EXPECT_FALSE(config.set("com1.attach=none"));
    auto machine = pc::Machine::create(config, pc::HeadlessHost::create());
    EXPECT_TRUE(machine);
    machine->setVideoMode(pc::VideoMode::Graphics640x480);
    return machine;
}

TEST(MachinePlatform, SoundsTakeTheirTimeOnTheMachineClock) {
    auto machine = headlessMachine();
    MachinePlatform platform(*machine);
    Delay delay(platform);
    Sound sound(platform, delay);
    sound.bell();
    sound.beep(880, 2);
    const auto tones = machine->speaker().tones();
    ASSERT_EQ(tones.size(), 2u);
    // The divisor is a whole number: 1331000 / 1320 drops its fraction and gives 1008, so the tone
    // is PitInputHz / 1008.
    EXPECT_NEAR(tones[0].frequencyHz, pc::PitInputHz / (1331000 / 1320), 1e-9);
    // This is integer division, so a bell from 10 up to just under 11 times the length of the beep
    // passes.
    EXPECT_EQ(tones[0].length.count() / tones[1].length.count(), 10);
    // The second tone starts at the very tick where the first ends, with no gap between them.
    EXPECT_EQ(tones[1].start - tones[0].start, tones[0].length);
}

TEST(MachinePlatform, PointerFollowsTheMouseAndTheChooserTakesKeys) {
    auto machine = headlessMachine();
    MachinePlatform platform(*machine);
    Display display(machine->vga());
    Pointer pointer(platform);
    TerminalLive terminalLive;
    NoTerminal terminal;
    Chooser chooser(platform, display, pointer, terminalLive, terminal);
    pointer.initMouse(false);
    EXPECT_EQ(pixelColour(machine->vga(), InitialPointerX, InitialPointerY), 12);
    // The machine's servicing runs the movement handler: the pointer moves.
    machine->mouse().hostMoveTo(100, 470);
    machine->service();
    EXPECT_EQ(pixelColour(machine->vga(), 100, 470), 12);
    EXPECT_EQ(pixelColour(machine->vga(), InitialPointerX, InitialPointerY), 0);
    // Both keys are queued before the chooser runs. Left on entry 1 wraps to entry 5, the last bar
    // word, and Enter chooses it.
    ASSERT_TRUE(machine->keyboard().push(Left));
    ASSERT_TRUE(machine->keyboard().push(Enter));
    SelectionList list{1, MenuBarItems, MenuBarHotKeys};
    const ChooserResult result = chooser.runChooser(list, Orientation::Horizontal);
    EXPECT_EQ(result.outcome, ChooserOutcome::Chosen);
    EXPECT_EQ(list.selected, 5);
    // The chooser returns with the pointer hidden, so the pixel under its tip is black again.
    EXPECT_FALSE(pointer.pointerVisible());
    EXPECT_EQ(pixelColour(machine->vga(), 100, 470), 0);
}

}  // namespace
}  // namespace ui::test
