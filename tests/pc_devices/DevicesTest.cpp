/*
 * Exercises the port bus, keyboard buffer, mouse and speaker as the program would see them. The
 * bus tests attach small fake devices whose answers tell which claim served a read. The mouse
 * tests play two sides: host calls report moves and buttons, deliverEvents marks a poll, and the
 * program's calls read state and press counts. The speaker is driven through port writes, with a
 * virtual clock giving its tones an exact length.
 */
#include <gtest/gtest.h>

#include "pc/Keyboard.h"
#include "pc/Mouse.h"
#include "pc/PortBus.h"
#include "pc/Speaker.h"

using namespace std::chrono_literals;

namespace {

TEST(PortBus, UnclaimedPortsReadFF) {
    pc::PortBus bus;
    EXPECT_EQ(bus.in8(0x3F8), 0xFF);
    bus.out8(0x3F8, 0x12);  // ignored, must not crash
    EXPECT_EQ(bus.in16(0x2E8), 0xFFFF);
}

// Answers every port with one value and keeps the last byte written, so a test can tell from the
// result which device the bus chose.
struct ConstantDevice final : pc::PortDevice {
    explicit ConstantDevice(uint8_t v) : value(v) {}
    uint8_t in8(uint16_t) override { return value; }
    void out8(uint16_t, uint8_t v) override { written = v; }
    uint8_t value;
    uint8_t written = 0;
};

TEST(PortBus, EarlierClaimWinsAndDetachUncoversTheLaterOne) {
    pc::PortBus bus;
    ConstantDevice first(0x11), second(0x22);
    bus.attach(0x3F8, 8, first);
    // The claims cover 3F8h to 3FFh and 3F8h to 407h. Port 3FFh lies in both and goes to the
    // first, 400h only in the second, and 408h in neither.
    bus.attach(0x3F8, 16, second);
    EXPECT_EQ(bus.in8(0x3FF), 0x11);
    EXPECT_EQ(bus.in8(0x400), 0x22);
    EXPECT_EQ(bus.in8(0x408), 0xFF);
    bus.out8(0x3F9, 0x5A);
    EXPECT_EQ(first.written, 0x5A);
    EXPECT_EQ(second.written, 0);
    bus.detach(first);
    EXPECT_EQ(bus.in8(0x3F8), 0x22);
    bus.detach(second);
    EXPECT_EQ(bus.in8(0x3F8), 0xFF);
    // One out8 was made in this test; the reads, attaches and detaches do not count.
    EXPECT_EQ(bus.writeCount(), 1u);
}

TEST(PortBus, RangeEndingAtTheLastPortStaysInside) {
    pc::PortBus bus;
    ConstantDevice top(0x33);
    // Four ports from FFFEh would run past FFFFh. The claim must be cut off there and not wrap
    // round to port 0, which still reads as unclaimed.
    bus.attach(0xFFFE, 4, top);
    EXPECT_EQ(bus.in8(0xFFFF), 0x33);
    EXPECT_EQ(bus.in8(0x0000), 0xFF);
}

// Reads port 3FDh through a reader of its own (which answers with the
// port's low byte), the others through in8.
struct FastPortDevice final : pc::PortDevice {
    uint8_t in8(uint16_t) override { return 0x44; }
    void out8(uint16_t, uint8_t) override {}
    // A null result sends reads of that port through in8. The plus sign turns the lambda into a
    // plain function pointer, which is possible only because it captures nothing; the device
    // therefore comes in as an argument and is cast back.
    Reader reader(uint16_t port) override {
        return port == 0x3FD ? +[](pc::PortDevice& d, uint16_t p) {
            ++static_cast<FastPortDevice&>(d).ownReads;
            return static_cast<uint8_t>(p);
        }
                             : nullptr;
    }
    int ownReads = 0;
};

TEST(PortBus, OwnReaderServesOnlyItsPortAndOnlyWhileItsClaimWins) {
    pc::PortBus bus;
    FastPortDevice fast;
    ConstantDevice earlier(0x11);
    bus.attach(0x3F8, 8, fast);
    EXPECT_EQ(bus.in8(0x3FD), 0xFD);
    EXPECT_EQ(bus.in8(0x3FC), 0x44);
    // The lower port gives the low byte: 44h from in8 at 3FCh and FDh from the reader at 3FDh make
    // FD44h. This is the second of the two reads counted below.
    EXPECT_EQ(bus.in16(0x3FC), 0xFD44);
    EXPECT_EQ(fast.ownReads, 2);
    // An earlier claim covering the port takes it, reader and all.
    bus.detach(fast);
    // The order of attaching decides who wins, so the fast device has to be detached and attached
    // again behind the other claim.
    bus.attach(0x3FD, 1, earlier);
    bus.attach(0x3F8, 8, fast);
    EXPECT_EQ(bus.in8(0x3FD), 0x11);
    EXPECT_EQ(bus.in8(0x3FE), 0x44);
    bus.detach(earlier);
    EXPECT_EQ(bus.in8(0x3FD), 0xFD);
    bus.detach(fast);
    EXPECT_EQ(bus.in8(0x3FD), 0xFF);
    // Only the read after the earlier claim was detached adds to the two before; the one answered
    // with 11h and the one after the last detach never reached the reader.
    EXPECT_EQ(fast.ownReads, 3);
}

TEST(Keyboard, BufferHoldsFifteenEntriesInOrder) {
    pc::Keyboard keyboard;
    for (uint8_t i = 0; i < 15; ++i) {
        ASSERT_TRUE(keyboard.push({static_cast<uint8_t>('a' + i), 0x1E}));
    }
    // The sixteenth key is refused and the stored ones stay as they were, with 'a' still at the
    // front.
    EXPECT_FALSE(keyboard.push({'z', 0x2C}));
    // Looking leaves the entry in place, so the take that follows returns 'a' once more.
    EXPECT_EQ(keyboard.peek()->character, 'a');
    EXPECT_EQ(keyboard.take()->character, 'a');
    EXPECT_EQ(keyboard.take()->character, 'b');
    // The scan code makes the high byte and the character the low one, so a key without a
    // character, such as {0, 2Dh}, gives 2D00h.
    EXPECT_EQ((pc::KeyEntry{0, 0x2D}.ax()), 0x2D00);
}

TEST(Keyboard, InsertToggleFlipsBitSeven) {
    pc::Keyboard keyboard;
    keyboard.toggleInsert();
    EXPECT_EQ(keyboard.flags() & pc::KeyFlag::Insert, pc::KeyFlag::Insert);
    keyboard.toggleInsert();
    EXPECT_EQ(keyboard.flags() & pc::KeyFlag::Insert, 0);
}

TEST(Mouse, AbsentDriverAnswersResetWithZero) {
    pc::Mouse mouse(false);
    EXPECT_EQ(mouse.reset(), 0);
    // With no driver present a host press must leave no trace, not even in the press count.
    mouse.hostButton(pc::MouseButton::Left, true);
    EXPECT_EQ(mouse.pressData(0).count, 0);
}

struct RangeCase {
    int minX, maxX, minY, maxY, moveX, moveY, expectX, expectY;
};

class MouseRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(MouseRanges, PositionStaysInsideRange) {
    const RangeCase& c = GetParam();
    pc::Mouse mouse;
    ASSERT_EQ(mouse.reset(), 2);
    mouse.setHorizontalRange(c.minX, c.maxX);
    mouse.setVerticalRange(c.minY, c.maxY);
    // The ranges are set first, and the move is then clamped on each axis by itself: (639, 10)
    // within 0 to 628 and 435 to 480 ends at (628, 435).
    mouse.hostMoveTo(c.moveX, c.moveY);
    EXPECT_EQ(mouse.state().x, c.expectX);
    EXPECT_EQ(mouse.state().y, c.expectY);
}

INSTANTIATE_TEST_SUITE_P(Cases, MouseRanges,
                         testing::Values(RangeCase{0, 628, 435, 480, 400, 450, 400, 450},
                                         RangeCase{0, 628, 435, 480, 639, 10, 628, 435},
                                         RangeCase{0, 628, 45, 480, -5, 600, 0, 480},
                                         // Reversed limits are taken in order, as the driver does.
                                         RangeCase{628, 0, 480, 435, 700, 0, 628, 435}));

TEST(Mouse, NarrowingTheRangeMovesThePointerIn) {
    pc::Mouse mouse;
    mouse.reset();
    mouse.setPosition(300, 100);
    // No host move follows, so setting the range must itself pull y from 100 up to 435.
    mouse.setVerticalRange(435, 480);
    EXPECT_EQ(mouse.state().y, 435);
}

TEST(Mouse, PressCountsSinceLastCallAndPosition) {
    pc::Mouse mouse;
    mouse.reset();
    mouse.hostMoveTo(100, 200);
    mouse.hostButton(pc::MouseButton::Left, true);
    mouse.hostButton(pc::MouseButton::Left, false);
    mouse.hostMoveTo(110, 210);
    mouse.hostButton(pc::MouseButton::Left, true);
    // Both presses since the reset are counted, while the position is that of the second one,
    // (110, 210), and not of the first at (100, 200). The left button is still held and so shows
    // in buttons.
    pc::MousePressData left = mouse.pressData(0);
    EXPECT_EQ(left.count, 2);
    EXPECT_EQ(left.x, 110);
    EXPECT_EQ(left.y, 210);
    EXPECT_EQ(left.buttons, pc::MouseButton::Left);
    EXPECT_EQ(mouse.pressData(0).count, 0);  // counts reset by the call
    EXPECT_EQ(mouse.pressData(1).count, 0);
    mouse.hostButton(pc::MouseButton::Right, true);
    EXPECT_EQ(mouse.pressData(1).count, 1);
}

struct QuickPressCase {
    const char* name;
    int clicks;      // press and release pairs in one host batch
    bool stillHeld;  // a last press not yet released
    // Button mask expected at the first poll, with bit 0 for the left button. A press already
    // released still has to show here, or a program that only polls the state would miss the
    // click.
    uint16_t expectDown;
};

// Presses the host reports together with their releases, between two polls
// of the program, as a window system hands a quick click over in one batch.
TEST(Mouse, PressAndReleaseInOneBatchShowTheButtonDownForOnePoll) {
    const QuickPressCase cases[] = {
        {"one quick click", 1, false, 0x01},
        {"two quick clicks", 2, false, 0x01},
        {"quick click, then held", 1, true, 0x01},
        {"no press", 0, false, 0x00},
    };
    for (const QuickPressCase& c : cases) {
        pc::Mouse mouse;
        mouse.reset();
        mouse.hostMoveTo(100, 200);
        for (int i = 0; i < c.clicks; ++i) {
            mouse.hostButton(pc::MouseButton::Left, true);
            mouse.hostButton(pc::MouseButton::Left, false);
        }
        if (c.stillHeld)
            mouse.hostButton(pc::MouseButton::Left, true);
        mouse.deliverEvents();  // the poll that took the host batch
        // Every read within this poll sees the button down, and the press
        // counts tell how many presses there were.
        EXPECT_EQ(mouse.state().buttons, c.expectDown) << c.name;
        const pc::MousePressData left = mouse.pressData(0);
        EXPECT_EQ(left.buttons, c.expectDown) << c.name;
        EXPECT_EQ(left.count, c.clicks + (c.stillHeld ? 1 : 0)) << c.name;
        // Fetching the press data clears the count but must not end the button's down state within
        // the same poll.
        EXPECT_EQ(mouse.state().buttons, c.expectDown) << c.name;
        EXPECT_EQ(mouse.pressData(1).buttons & 0x02, 0) << c.name;
        mouse.deliverEvents();  // the next poll: only a held button stays down
        EXPECT_EQ(mouse.state().buttons, c.stillHeld ? 0x01 : 0x00) << c.name;
        EXPECT_EQ(mouse.pressData(0).count, 0) << c.name;
    }
}

TEST(Mouse, AnUnreadQuickClickStaysDownAcrossPolls) {
    pc::Mouse mouse;
    mouse.reset();
    mouse.hostButton(pc::MouseButton::Right, true);
    mouse.hostButton(pc::MouseButton::Right, false);
    mouse.deliverEvents();
    mouse.deliverEvents();  // polls in which the program did not look
    // The two polls before did not use up the click, because nobody had read the state. Only after
    // this read may the next deliverEvents let the button go up.
    EXPECT_EQ(mouse.state().buttons, 0x02);
    mouse.deliverEvents();
    EXPECT_EQ(mouse.state().buttons, 0x00);
    // Reading the state leaves the press count alone; it waits for pressData, however many polls
    // have passed.
    EXPECT_EQ(mouse.pressData(1).count, 1);
}

TEST(Mouse, EventHandlerGetsOnlyMaskedEventsWhenDelivered) {
    pc::Mouse mouse;
    mouse.reset();
    int calls = 0;
    uint16_t seen = 0;
    mouse.setEventHandler(pc::MouseEvent::Moved, [&](uint16_t events, const pc::MouseState&) {
        ++calls;
        seen = events;
    });
    // A press lies outside the handler's mask, so delivering it makes no call.
    mouse.hostButton(pc::MouseButton::Left, true);
    mouse.deliverEvents();
    EXPECT_EQ(calls, 0);
    mouse.hostMoveTo(10, 10);
    EXPECT_EQ(calls, 0);  // nothing runs until the program's thread delivers
    mouse.deliverEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, pc::MouseEvent::Moved);
}

TEST(Speaker, ToneRecordedWithPitFrequencyAndLength) {
    pc::Clock clock(pc::Clock::Mode::Virtual);
    pc::Speaker speaker(clock);
    // Integer division gives 1008, or 3F0h, which goes to port 42h as F0h and then 03h. The
    // expected pitch is therefore computed from the divisor, about 1183.71 Hz, and not from the
    // 1320 asked for.
    const uint16_t divisor = 1331000 / 1320;
    speaker.out8(0x43, 0xB6);
    speaker.out8(0x42, static_cast<uint8_t>(divisor));
    speaker.out8(0x42, static_cast<uint8_t>(divisor >> 8));
    const uint8_t saved = speaker.in8(0x61);
    // Sets the two low bits that start the tone and keeps the others as read; writing the saved
    // value back ends it.
    speaker.out8(0x61, static_cast<uint8_t>(saved | 0x03));
    ASSERT_TRUE(speaker.currentFrequency().has_value());
    clock.advance(36ms);
    speaker.out8(0x61, saved);
    EXPECT_FALSE(speaker.currentFrequency().has_value());
    const auto tones = speaker.tones();
    // The finished tone is in the list once the gate is closed, and its length is exactly the 36
    // ms by which the virtual clock moved.
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].frequencyHz, 1193182.0 / divisor, 0.01);
    EXPECT_EQ(tones[0].length, pc::Clock::Duration(36ms));
}

TEST(Speaker, GateBitsBothNeeded) {
    pc::Clock clock(pc::Clock::Mode::Virtual);
    pc::Speaker speaker(clock);
    speaker.out8(0x43, 0xB6);
    speaker.out8(0x42, 0x00);
    // Low byte 00h and high byte 10h make a divisor of 1000h, or 4096, which is about 291.3 Hz.
    // With bit 0 alone there is no tone although the divisor is complete.
    speaker.out8(0x42, 0x10);
    speaker.out8(0x61, 0x01);
    EXPECT_FALSE(speaker.currentFrequency().has_value());
    speaker.out8(0x61, 0x03);
    EXPECT_NEAR(*speaker.currentFrequency(), 1193182.0 / 0x1000, 0.01);
}

}  // namespace
