// The autostart in the program core: received bytes from a real UART go
// through the main loop into the terminal, whose hooks (the bridge) hand
// them to the matcher; a match shows its bytes as characters and starts
// what it matched.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/CoreRig.h"

namespace core::test {
namespace {

void setAutostart(config::ConfigRecord& record, const config::ConfigField& protocol,
                  std::string_view text) {
    auto field = record.field(protocol).subspan(135, 20);
    std::fill(field.begin(), field.end(), ' ');
    std::copy(text.begin(), text.end(), field.begin());
}

struct AutostartRig : CoreRig {
    AutostartRig() {
        bridge.attachAutostart(rx, {[this](uint8_t selector) { external.push_back(selector); },
                                    [this] {
                                        zmodemStarts++;
                                        shownAtStart = row(0);
                                    }});
        open();
        modemLines(true);
    }
    std::vector<uint8_t> external;
    int zmodemStarts = 0;
    std::string shownAtStart;
};

TEST(Autostart, WithNoStringSetTextIsUnwatchedAndTheZmodemStartStillOpensTheDownload) {
    AutostartRig rig;
    rig.bridge.buildMatchStrings(rig.record);
    EXPECT_FALSE(rig.bridge.watchesBytes());
    rig.peer->send(
        std::string("hi\x18"
                    "B0000000000000000\r\nafter"));
    ASSERT_TRUE(rig.runUntil([&] { return rig.zmodemStarts == 1; }));
    // CAN and the rest of the start line up to CR are shown, CAN as its
    // character; the window opens before the bytes after the CR.
    EXPECT_EQ(rig.shownAtStart,
              "hi\x18"
              "B0000000000000000");
    EXPECT_FALSE(rig.bridge.watchesBytes());
    ASSERT_TRUE(rig.runUntil([&] { return rig.row(1) == "after"; }));
    EXPECT_TRUE(rig.external.empty());
}

TEST(Autostart, AStringSetStopsTheFastPathAtItsFirstCharacterAndItsMatchShowsControlBytes) {
    AutostartRig rig;
    setAutostart(rig.record, config::Field::Protocol2, "rz^M");
    rig.bridge.buildMatchStrings(rig.record);
    // Text goes on taking the short way; 'r' leaves it.
    EXPECT_FALSE(rig.bridge.watchesBytes());
    EXPECT_TRUE(rig.bridge.stopsText('r'));
    EXPECT_FALSE(rig.bridge.stopsText('z'));
    rig.peer->send(std::string("x rz\r"));
    ASSERT_TRUE(rig.runUntil([&] { return !rig.external.empty(); }));
    EXPECT_EQ(rig.external, std::vector<uint8_t>{2});
    // The CR of the match is shown as a character, not acted on.
    EXPECT_EQ(rig.row(0), "x rz\r");
    EXPECT_EQ(rig.zmodemStarts, 0);
}

TEST(Autostart, AStartLineWithoutCrGivesUpWaitingAfter10Seconds) {
    AutostartRig rig;
    rig.bridge.buildMatchStrings(rig.record);
    const auto before = rig.platform.clock().elapsed();
    rig.peer->send(
        std::string("\x18"
                    "B00"));
    ASSERT_TRUE(rig.runUntil([&] { return rig.zmodemStarts == 1; }));
    const auto waited = rig.platform.clock().elapsed() - before;
    EXPECT_GE(waited, std::chrono::seconds(10));
    EXPECT_LT(waited, std::chrono::seconds(11));
}

}  // namespace
}  // namespace core::test
