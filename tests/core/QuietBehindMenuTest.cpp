// A pulled-down menu (the chooser) in front of the live terminal names,
// before each key poll, the ticks until anything on the screen may change
// by time alone (the cursor blink, the online time, received bytes still
// waiting). Two rigs run the same menu: one whose key polls sleep until the
// next tick, as an idle poll did before, and one whose polls sleep until
// the tick the chooser named. Received bytes end a sleep at once in both,
// and while they wait to be fed neither sleeps.
// At every tick both show the same pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/core/CoreRig.h"
#include "ui/Chooser.h"
#include "ui/Menus.h"
#include "ui/Pointer.h"

namespace core::test {
namespace {

struct MenuCase {
    const char* name;
    pc::DosTime start;
    bool online;
    pc::DosTime connect;
    uint32_t bytesAtTick;  // ticks after the start received text arrives; 0 for none
};

constexpr uint32_t RunTicks = 70 * 18;  // over a minute
constexpr std::string_view Received = "\r\nWelcome back\r\n";

size_t planesHash(const pc::Vga& vga) {
    std::string all;
    for (int p = 0; p < 4; ++p) {
        const std::vector<uint8_t> plane = vga.planeCopy(p, 0, pc::VisiblePlaneBytes);
        all.append(plane.begin(), plane.end());
    }
    return std::hash<std::string>{}(all);
}

// What one rig showed: the tick count of each pass and the picture after it.
struct Shown {
    uint32_t firstTick = 0;
    std::vector<std::pair<uint32_t, size_t>> passes;  // ticks since the start, picture
    size_t namedLong = 0;                             // passes that named more than one tick
    std::string row1;
    std::optional<uint32_t> textShownAt;  // ticks since the start

    // The picture at a tick: the one after the last pass up to it.
    size_t at(uint32_t tick) const {
        size_t picture = 0;
        for (const auto& [t, p] : passes) {
            if (t > tick) break;
            picture = p;
        }
        return picture;
    }
};

Shown runMenu(const MenuCase& c, bool followsNamedTicks) {
    auto rig = std::make_unique<CoreRig>();
    rig->open();
    rig->modemLines(c.online);
    rig->terminalLive.set(true);
    for (const char ch : std::string_view("C:\\> ")) {
        rig->terminal.feed(static_cast<uint8_t>(ch));
    }
    rig->terminal.flushDrawing();
    pc::Clock& clock = rig->platform.virtualClock();
    clock.setWallTime({2026, 12, 22, 2}, c.start);
    rig->terminal.onlineState() = terminal::OnlineState{c.online, terminal::secondsSinceMidnight(c.connect)};
    rig->terminal.showOnline();
    rig->terminal.restartBlink();

    Shown shown;
    shown.firstTick = clock.biosTicks();
    const auto since = [&](uint32_t count) { return (count + pc::TicksPerDay - shown.firstTick) % pc::TicksPerDay; };
    bool sent = c.bytesAtTick == 0;
    bool escaped = false;
    rig->platform.pollStep = pc::Clock::Duration::zero();
    // Each key poll records what the pass before it drew, then sleeps as
    // the machine's idle poll does; bytes arriving end the sleep.
    rig->platform.onPoll = [&] {
        const RigPlatform::Quiet named = rig->platform.quiets.back();
        shown.passes.emplace_back(since(named.seenTick), planesHash(rig->platform.vga()));
        shown.namedLong += named.ticks > 1 ? 1 : 0;
        if (!shown.textShownAt && rig->row(1) == "Welcome back") {
            shown.textShownAt = since(named.seenTick);
        }
        // Named none, bytes wait: both come back at once.
        uint32_t ticks = followsNamedTicks ? named.ticks : std::min(named.ticks, 1u);
        if (!sent && since(named.seenTick) + ticks >= c.bytesAtTick) {
            ticks = c.bytesAtTick - since(named.seenTick);
            clock.advance(clock.untilTicksAfter(named.seenTick, ticks));
            rig->peer->send(std::string(Received));
            ASSERT_TRUE(eventually([&] { return rig->rx.count() == Received.size(); }));
            sent = true;
        } else {
            clock.advance(clock.untilTicksAfter(named.seenTick, ticks));
        }
        if (!escaped && since(clock.biosTicks()) >= RunTicks) {
            rig->platform.key({0x1B, 0x01});
            escaped = true;
        }
    };
    ui::Pointer pointer(rig->platform);
    ui::Chooser chooser(rig->platform, rig->display, pointer, rig->terminalLive, rig->bridge);
    ui::SelectionList list{1, ui::MenuBarItems, ui::MenuBarHotKeys};
    EXPECT_EQ(chooser.runChooser(list, ui::Orientation::Horizontal).outcome, ui::ChooserOutcome::Cancelled);
    EXPECT_EQ(rig->platform.quiets.size(), shown.passes.size()) << "one word a poll";
    shown.row1 = rig->row(1);
    return shown;
}

class QuietBehindMenu : public testing::TestWithParam<MenuCase> {};

TEST_P(QuietBehindMenu, SleepingToTheNamedTickShowsWhatEveryTickShows) {
    const MenuCase& c = GetParam();
    const Shown everyTick = runMenu(c, false);
    const Shown named = runMenu(c, true);
    ASSERT_EQ(everyTick.firstTick, named.firstTick);
    for (uint32_t tick = 0; tick < RunTicks; ++tick) {
        ASSERT_EQ(everyTick.at(tick), named.at(tick)) << "tick " << tick << ": the pictures differ";
    }
    // The blink alone lets most passes name more than the next tick.
    EXPECT_GT(named.namedLong, named.passes.size() / 2);
    EXPECT_LT(named.passes.size(), everyTick.passes.size() / 3);
    if (c.bytesAtTick != 0) {
        EXPECT_EQ(named.row1, "Welcome back");
        // Fed a byte a pass with no sleep between: all shown within the
        // tick the text arrived in.
        EXPECT_EQ(named.textShownAt, std::optional<uint32_t>(c.bytesAtTick));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuietBehindMenu,
    testing::Values(MenuCase{"Offline", {10, 0, 0, 0}, false, {0, 0, 0, 0}, 0},
                    MenuCase{"OnlineOverAMinute", {10, 0, 50, 37}, true, {9, 58, 13, 0}, 0},
                    MenuCase{"OnlineOverMidnight", {23, 59, 40, 0}, true, {23, 58, 10, 0}, 0},
                    MenuCase{"TextArrives", {10, 0, 20, 0}, true, {9, 58, 13, 0}, 301}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace core::test
