// The main loop, its keys, the carrier watch and the string sender, on a
// real UART and cable with the test driving the modem end.

#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "pc/ScreenCapture.h"
#include "pc/Speaker.h"
#include "ui/Delay.h"
#include "ui/Sound.h"
#include "tests/core/CoreRig.h"

namespace core::test {
namespace {


struct MainLoopFixture : ::testing::Test, CoreRig {
    MainLoopFixture() {
        open();
        modemLines(false);
        terminalLive.set(true);
    }
};

TEST_F(MainLoopFixture, TypedKeysGoToTheLineWithoutEchoByDefault) {
    test.keys("AT\r");
    ASSERT_TRUE(runUntil([&] { return received() == "AT\r"; }));
    EXPECT_EQ(row(0), "");
}

TEST_F(MainLoopFixture, LocalEchoShowsTypedKeys) {
    active.comm.localEcho = config::OptionOn;
    test.keys("hi");
    ASSERT_TRUE(runUntil([&] { return received() == "hi"; }));
    EXPECT_EQ(row(0), "hi");
}

TEST_F(MainLoopFixture, KeysBeyond1200QueuedBytesAreDropped) {
    modemLines(false);
    peer->setLines(0);  // CTS low: nothing leaves the queue
    ASSERT_TRUE(eventually([&] { return !port.clearToSend(); }));
    for (int i = 0; i < 1201; ++i) {
        tx.put('x');
    }
    test.key({'a', 0x1E});
    for (int i = 0; i < 10; ++i) {
        loop.runPass();
    }
    EXPECT_EQ(tx.count(), 1201);
    // At exactly 1200 a key still fits.
    tx.reset();
    for (int i = 0; i < 1200; ++i) {
        tx.put('x');
    }
    test.key({'b', 0x30});
    for (int i = 0; i < 10; ++i) {
        loop.runPass();
    }
    EXPECT_EQ(tx.count(), 1201);
}

// A cursor key goes out only while CTS is up, so the queue is filled with
// CTS low and CTS raised before the key's pass: nothing drains before the
// key is judged, and the pass then sends everything. Its three bytes follow
// the queued ones at exactly 1200, and are dropped at 1201.
TEST_F(MainLoopFixture, CursorKeyIsSentWithUpTo1200BytesQueued) {
    const struct {
        int queued;
        const char* follows;
    } cases[] = {{1200, "\x1b[A"}, {1201, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued);
        peer->setLines(0);
        ASSERT_TRUE(eventually([&] { return !port.clearToSend(); }));
        const size_t before = received().size();
        tx.reset();
        for (int i = 0; i < c.queued; ++i) {
            tx.put('x');
        }
        modemLines(false);
        ASSERT_EQ(tx.count(), c.queued);
        test.key(Up);
        loop.runPass();
        ASSERT_TRUE(runUntil([&] { return tx.count() == 0; }));
        const std::string expected = std::string(static_cast<size_t>(c.queued), 'x') + c.follows;
        EXPECT_TRUE(eventually([&] { return received().size() - before >= expected.size(); }));
        for (int i = 0; i < 100; ++i) {
            loop.runPass();
        }
        EXPECT_EQ(received().substr(before), expected);
    }
}

TEST_F(MainLoopFixture, CursorKeysSendEscapeSequences) {
    test.key(Up);
    test.key(Left);
    test.key(GreyRight);
    ASSERT_TRUE(runUntil([&] { return received().size() == 9; }));
    EXPECT_EQ(received(), "\x1b[A\x1b[D\x1b[C");
}

TEST_F(MainLoopFixture, CommandsRunTheirHandlersAndHideThePointer) {
    int hides = 0;
    std::vector<std::pair<KeyCommand, uint8_t>> ran;
    pointer.hide = [&] { ++hides; };
    for (KeyCommand c : {KeyCommand::MainMenu, KeyCommand::Macro, KeyCommand::ExitMenu}) {
        commands.set(c, [&ran, c](uint8_t n) { ran.emplace_back(c, n); });
    }
    for (uint8_t scan : {0x32, 0x44, 0x2D, 0x20, 0x85}) {
        test.key({0, scan});
    }
    ASSERT_TRUE(runUntil([&] { return test.keyboard().peek() == std::nullopt; }));
    const std::vector<std::pair<KeyCommand, uint8_t>> expected{
        {KeyCommand::MainMenu, 0}, {KeyCommand::Macro, 10}, {KeyCommand::ExitMenu, 0}};
    EXPECT_EQ(ran, expected);
    // Alt-M, Alt-X and the unhandled Alt-D hide it; F10 and F11 do not.
    EXPECT_EQ(hides, 3);
    EXPECT_EQ(received(), "");
}

TEST_F(MainLoopFixture, ReceivedTextIsShownButFlowCharactersAreNot) {
    peer->send(std::string("ok\x11\x13!"));
    ASSERT_TRUE(runUntil([&] { return row(0) == "ok!"; }));
    EXPECT_EQ(loop.lastFlowCharacter(), 0x13);
}

// The speaker on its ports and the program's sound behind the terminal.
struct BellFixture : MainLoopFixture {
    BellFixture() {
        test.ports().attach(0x42, 2, speaker);
        test.ports().attach(0x61, 1, speaker);
        bridge.attachSound(sound);
    }
    ~BellFixture() override { test.ports().detach(speaker); }

    pc::Speaker speaker{test.clock()};
    ui::Delay delay{platform};
    ui::Sound sound{platform, delay};
};

TEST_F(BellFixture, ReceivedBellSoundsTheSpeaker) {
    peer->send(std::string("a\x07" "b"));
    ASSERT_TRUE(runUntil([&] { return row(0) == "ab"; })) << "row 0: [" << row(0) << "]";
    const std::vector<pc::Tone> tones = speaker.tones();
    ASSERT_EQ(tones.size(), 1u);
    EXPECT_NEAR(tones[0].frequencyHz, pc::PitInputHz / (1331000 / 1320), 0.01);
}

// A remote sending nothing but bells holds the terminal no longer than a
// few tones: the text behind 2000 of them shows at once.
TEST_F(BellFixture, AFloodOfBellsSoundsOnceAndTheTextBehindItShows) {
    const auto start = test.clock().elapsed();
    peer->send("a" + std::string(2000, '\x07') + "b");
    ASSERT_TRUE(runUntil([&] { return row(0) == "ab"; })) << "row 0: [" << row(0) << "]";
    // The bytes come from the UART's thread at their own pace; on the
    // machine's clock they all arrive within a second.
    const auto took = test.clock().elapsed() - start;
    EXPECT_LE(speaker.tones().size(),
              1 + static_cast<size_t>(took / std::chrono::milliseconds(200)));
    EXPECT_LT(took, std::chrono::seconds(2));
}

// A box a feature left for the user (a log write that failed) is offered
// only on passes with nothing received waiting, where no window is open.
TEST_F(MainLoopFixture, PendingNoticesWaitForAnIdlePass) {
    int offered = 0;
    commands.set(KeyCommand::PendingNotice, [&](uint8_t) { ++offered; });
    peer->send(std::string(3, 'x'));
    ASSERT_TRUE(eventually([&] { return rx.count() == 3; }));
    loop.runPass();
    EXPECT_EQ(offered, 0);
    ASSERT_TRUE(runUntil([&] { return rx.count() == 0; }));
    const int before = offered;
    loop.runPass();
    EXPECT_EQ(offered, before + 1);
}

// An idle pass tells the platform, before its key poll, the tick count it
// stepped the blink at and how many ticks on the blink next changes; a pass
// with received bytes or bytes to send has work and says nothing.
TEST_F(MainLoopFixture, IdlePassesNameTheBlinksNextChange) {
    struct Case {
        const char* name;
        uint32_t sinceRestart;
        int received;  // bytes from the modem before the pass
        int toSend;
        std::optional<uint32_t> quiet;
    };
    const Case cases[] = {
        {"shown, just restarted", 0, 0, 0, 7u},
        {"shown for four ticks", 4, 0, 0, 3u},
        {"hidden, offline", 8, 0, 0, 5u},
        {"received bytes waiting", 0, 2, 0, std::nullopt},
        {"bytes to send", 0, 0, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runUntil([&] { return rx.count() == 0 && tx.count() == 0; }));
        if (c.received > 0) {
            peer->send(std::string(static_cast<size_t>(c.received), 'r'));
            ASSERT_TRUE(eventually([&] { return rx.count() == c.received; }));
        }
        for (int i = 0; i < c.toSend; ++i) {
            tx.put('s');
        }
        const uint32_t now = test.clock().biosTicks();
        terminal.restartBlink(now - c.sinceRestart);
        test.quiets.clear();
        loop.runPass();
        if (c.quiet) {
            ASSERT_EQ(test.quiets.size(), 1u);
            EXPECT_EQ(test.quiets[0], (RigPlatform::Quiet{now, *c.quiet}));
        } else {
            EXPECT_TRUE(test.quiets.empty());
        }
    }
}

TEST_F(MainLoopFixture, FeedOneReceivedShowsFlowCharacters) {
    peer->send(std::string("\x13"));
    ASSERT_TRUE(eventually([&] { return rx.count() == 1; }));
    loop.feedOneReceived();
    EXPECT_EQ(row(0), "\x13");
}

TEST_F(MainLoopFixture, CarrierBringsOnlineAndItsLossOffline) {
    modemLines(true);
    loop.runPass();
    EXPECT_TRUE(loop.online());
    EXPECT_TRUE(terminal.onlineState().online);
    modemLines(false);
    loop.runPass();
    EXPECT_FALSE(loop.online());
    EXPECT_FALSE(terminal.onlineState().online);
}

TEST_F(MainLoopFixture, CarrierIsNoticedOnlyOnceTheQueueIsEmpty) {
    peer->send(std::string(300, 'x'));
    ASSERT_TRUE(eventually([&] { return rx.count() == 300; }));
    modemLines(true);
    loop.runPass();
    EXPECT_FALSE(loop.online());
    ASSERT_TRUE(runUntil([&] { return rx.count() == 0; }));
    loop.runPass();
    EXPECT_TRUE(loop.online());
}

// The modem's end of the cable closes (its process ended): the call goes
// offline, a line in the terminal says so, and the next key asks the port
// for a modem again, which the platform then attaches.
TEST_F(MainLoopFixture, AStoppedModemIsReportedAndTheNextKeyGetsANewOne) {
    modemLines(true);
    loop.runPass();
    ASSERT_TRUE(loop.online());
    std::unique_ptr<pc::serial::CablePeer> newModem;
    com1->reattachWhenLost([&]() -> std::unique_ptr<pc::serial::LineAttachment> {
        int dteFd = -1;
        newModem = pc::serial::CablePeer::createPair(dteFd);
        newModem->setLines(pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr);
        return std::make_unique<pc::serial::CableLine>(dteFd);
    });
    peer.reset();
    ASSERT_TRUE(runUntil([&] { return !loop.online() && row(1) == "Modem stopped"; })) << row(1);
    for (int i = 0; i < 100; ++i) {
        loop.runPass();
    }
    EXPECT_FALSE(newModem) << "a modem came without the program asking";

    test.keys("AT\r");
    ASSERT_TRUE(runUntil([&] {
        if (!newModem) {
            return false;
        }
        const auto bytes = newModem->received();
        return std::string(bytes.begin(), bytes.end()) == "AT\r";
    }));
    EXPECT_TRUE(lines.clearToSend());
    EXPECT_EQ(row(1), "Modem stopped");
    com1->reattachWhenLost({});  // newModem goes before the rig's last writes
}

TEST(MainLoopNoPort, TypedKeysQueueButNothingMoves) {
    CoreRig rig;
    rig.record.setPortAddress(0, 0);
    rig.open();
    rig.peer->setLines(pc::cable::DceLine::Cts | pc::cable::DceLine::Dsr);
    rig.test.keys("abc");
    for (int i = 0; i < 20; ++i) {
        rig.loop.runPass();
    }
    EXPECT_EQ(rig.tx.count(), 3);
    EXPECT_EQ(rig.received(), "");
}

TEST(CommandLine, SplitsAtMostFiveWordsAndFindsTheWOption) {
    const auto words = splitCommandTail("  /w  a b\tc d e f");
    ASSERT_EQ(words.size(), 5U);
    EXPECT_EQ(words[0], "/w");
    EXPECT_EQ(words[4], "d");
    EXPECT_TRUE(hidePointerOption(words));
    EXPECT_FALSE(hidePointerOption(splitCommandTail("x /W")));
    EXPECT_FALSE(hidePointerOption(splitCommandTail("/wx")));
    EXPECT_EQ(splitCommandTail(std::string(100, 'a'))[0].size(), MaxWordLength);
}

}  // namespace
}  // namespace core::test

namespace core::test {
namespace {

// The status area shows what the UART was programmed with, read back from
// its registers.
struct StatusCase {
    const char* name;
    uint8_t rate, parity, data, stop;
    const char* shown;  // columns 67..78 at pixel row 6
};

class LineSettingsShown : public ::testing::TestWithParam<StatusCase>, public CoreRig {};

TEST_P(LineSettingsShown, AfterReopen) {
    const StatusCase& c = GetParam();
    port.setLineSettingsDisplay([this] { bridge.showLineSettings(); });
    active.comm.baudRate = c.rate;
    active.comm.parity = c.parity;
    active.comm.dataBits = c.data;
    active.comm.stopBits = c.stop;
    port.reopenPort(config::portSetup(record, active));
    auto frame = std::make_unique<pc::IndexedFrame>();
    test.vga().render(*frame, false);
    EXPECT_EQ(pc::readText(*frame, 6, 67, 12), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Table, LineSettingsShown,
                         ::testing::Values(StatusCase{"Default", 3, 1, 1, 1, "  2400 N 8 1"},
                                           StatusCase{"Slowest", 1, 2, 2, 2, "   300 E 7 2"},
                                           StatusCase{"Fastest", 9, 3, 1, 1, "115200 O 8 1"},
                                           StatusCase{"MarkSevenTwo", 6, 5, 2, 2, " 19200 M 7 2"},
                                           StatusCase{"Space", 8, 4, 1, 1, " 57600 S 8 1"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace core::test
