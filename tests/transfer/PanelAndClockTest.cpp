// The status panel's value formats as a person reads them, the transfer
// clock's once-a-second rule and midnight, and which protocols a window
// offers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/ScreenCapture.h"
#include "pc/Vga.h"
#include "transfer/StatusPanel.h"
#include "transfer/TransferClock.h"
#include "transfer/TransferWindow.h"
#include "ui/Display.h"

namespace {

using namespace std::chrono_literals;

// A screen, the display that draws on it and the panel, each built from the member above it, so
// their order in the struct matters. The graphics mode is set before the panel is drawn.
struct PanelRig {
    PanelRig() {
        vga.setMode(pc::VideoMode::Graphics640x480);
        panel.draw();
    }
    // Renders a fresh frame on each call and reads the characters back from its pixels.
    std::string text(int y, int col, int length) {
        pc::IndexedFrame frame;
        vga.render(frame, false);
        return pc::readText(frame, y, col, length);
    }
    pc::Vga vga;
    ui::Display display{vga};
    transfer::StatusPanel panel{display};
};

TEST(StatusPanel, LabelsAndValueFormats) {
    PanelRig rig;
    EXPECT_EQ(rig.text(166, 44, 8), "Protocol");
    EXPECT_EQ(rig.text(230, 44, 12), "Time elapsed");
    EXPECT_EQ(rig.text(278, 44, 8), "CPS Rate");
    EXPECT_EQ(rig.text(310, 44, 5), "Error");

    struct Case {
        const char* name;
        std::function<void(transfer::StatusPanel&)> show;
        int y, col, length;
        std::string text;
    };
    // 65535 seconds are 18 hours, 12 minutes and 15 seconds. 4294967295 has ten digits, so its
    // first one is dropped.
    const std::vector<Case> cases = {
        {"time total", [](auto& p) { p.showTimeTotal(3 * 3600 + 25 * 60 + 7); }, 214, 60, 8,
         "03:25:07"},
        {"hours past 99 keep two digits", [](auto& p) { p.showTimeElapsed(65535); }, 230, 60, 8,
         "18:12:15"},
        {"bytes total", [](auto& p) { p.showBytesTotal(130); }, 246, 59, 9, "      130"},
        {"bytes keep their last nine digits", [](auto& p) { p.showBytesSent(4294967295U); }, 262,
         59, 9, "294967295"},
        {"cps", [](auto& p) { p.showCps(11378); }, 278, 63, 5, "11378"},
        {"cps of 0", [](auto& p) { p.showCps(0); }, 278, 63, 5, "    0"},
        {"retry at 0 bytes", [](auto& p) { p.showRetry(0, transfer::RetryNakText); }, 310, 59, 18,
         "0 NAK             "},
        {"retry with a count", [](auto& p) { p.showRetry(2048, transfer::RetryTimeoutText); }, 310,
         59, 18, "2048 Timeout      "},
        {"a result wipes a longer retry",
         [](auto& p) {
             // The retry line is 17 characters and User Abort 10, so seven old ones have to be
             // wiped.
             p.showRetry(123456789, transfer::RetryTimeoutText);
             p.showResult(transfer::UserAbortText);
         },
         310, 59, 18, "User Abort        "},
    };
    // One panel serves all the cases, so a later value must also cover an earlier one: the 0 after
    // 11378 has to blank four places.
    for (const auto& c : cases) {
        c.show(rig.panel);
        EXPECT_EQ(rig.text(c.y, c.col, c.length), c.text) << c.name;
    }
}

TEST(TransferClock, OnceASecondAndAcrossMidnight) {
    pc::Clock clock(pc::Clock::Mode::Virtual);
    // Two seconds before midnight, so the second advance below crosses it.
    clock.setWallTime({2026, 3, 14, 6}, {23, 59, 58, 0});
    transfer::TransferClock transferClock(clock);
    transferClock.start();
    transferClock.sample(1000);
    EXPECT_EQ(transferClock.elapsedSeconds(), 0);  // the same second as the start
    // No second has passed yet, so there is nothing to divide by and the rate stays 0.
    EXPECT_EQ(transferClock.cps(), 0);
    clock.advance(1s);
    transferClock.sample(1000);
    EXPECT_EQ(transferClock.elapsedSeconds(), 1);
    EXPECT_EQ(transferClock.cps(), 1000);
    transferClock.sample(5000);  // within the same second: nothing changes
    EXPECT_EQ(transferClock.cps(), 1000);
    clock.advance(3s);  // 00:00:02
    transferClock.sample(8000);
    // From 23:59:58 to 00:00:02 is 4 seconds, and 8000 / 4 = 2000. A plain difference of the two
    // times of day would be negative here.
    EXPECT_EQ(transferClock.elapsedSeconds(), 4);
    EXPECT_EQ(transferClock.cps(), 2000);
    clock.advance(1s);
    transferClock.sample(10'000'000);  // faster than the field holds
    // 10,000,000 / 5 = 2,000,000, which is held at the top of 16 bits.
    EXPECT_EQ(transferClock.cps(), 65535);
}

TEST(TransferWindow, ExternalProtocolsOfferedOnlyWhenNamed) {
    struct Case {
        const char* name;
        uint8_t first1, first2;
        uint16_t upload, download;
    };
    // A second protocol counts only when the first is named too: ' ' and 'S' add nothing to the 4
    // and 3 passed in, while 'K' and 'S' add two.
    const std::vector<Case> cases = {
        {"both blank", ' ', ' ', 4, 3},
        {"only the first named", 'K', ' ', 5, 4},
        {"only the second named", ' ', 'S', 4, 3},
        {"both named", 'K', 'S', 6, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transfer::availableChoices(4, c.first1, c.first2), c.upload) << c.name;
        EXPECT_EQ(transfer::availableChoices(3, c.first1, c.first2), c.download) << c.name;
    }
}

}  // namespace
