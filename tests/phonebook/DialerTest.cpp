// The dialer over a real UART and cable with the test as the modem: what it
// sends in each phase, how Esc ends it, the redial pause, local echo, and
// the call stamp.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ActiveSettings.h"
#include "config/ConfigRecord.h"
#include "core/CommandHandlers.h"
#include "core/MainLoop.h"
#include "core/TerminalBridge.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"
#include "pc/ScreenCapture.h"
#include "pc/serial/CableLine.h"
#include "pc/serial/CablePeer.h"
#include "pc/serial/ComPort.h"
#include "phonebook/Dialer.h"
#include "serial/SerialPort.h"
#include "terminal/Terminal.h"
#include "tests/support/Eventually.h"
#include "ui/HandsetIndicator.h"

namespace {

using namespace std::chrono_literals;
using kavro::test::eventually;
using phonebook::DialEnd;

// A platform with a virtual clock whose keys are handed out only once their
// condition holds, checked on the program's thread at every key poll.
class DialPlatform final : public ui::ToolkitPlatform {
public:
    DialPlatform() { m_vga.setMode(pc::VideoMode::Graphics640x480); }
    pc::Vga& vga() override { return m_vga; }
    // The dialer looks here (without reading) during its redial pause.
    pc::Keyboard& keyboard() override {
        release();
        if (m_released) ++m_looksAfterRelease;
        return m_keyboard;
    }
    pc::Mouse& mouse() override { return m_mouse; }
    pc::PortBus& ports() override { return m_ports; }
    const pc::Clock& clock() override { return m_clock; }
    std::optional<pc::KeyEntry> pollKey() override {
        m_lastWasPeek = false;
        // With pollsFollowQuiet and no key waiting, the poll sleeps as the
        // machine's does.
        if (m_pollsFollowQuiet && m_named && !m_keyboard.peek()) {
            m_clock.advance(m_clock.untilTicksAfter(m_named->first, m_named->second));
        } else {
            m_clock.advance(100us);
        }
        m_named.reset();
        if (!m_jumps.empty() && m_jumps.front().condition()) {
            m_clock.advance(m_jumps.front().by);
            m_jumps.erase(m_jumps.begin());
        }
        if (!m_onlyWhenLooking) release();
        return m_keyboard.take();
    }
    pc::KeyEntry readKey() override {
        for (;;) {
            if (auto key = pollKey()) return *key;
            std::this_thread::sleep_for(100us);
        }
    }
    void sleepFor(pc::Clock::Duration duration) override {
        m_clock.advance(duration);
        std::this_thread::sleep_for(std::min<pc::Clock::Duration>(duration, 200us));
        // The part of a tick left of a pause comes right after its last wait.
        if (m_lastWasPeek) m_pauseEnd = m_clock.elapsed();
        m_lastWasPeek = false;
    }
    // With followQuiet, a key poll that leaves the key in the buffer sleeps
    // as the machine's does: until the tick the dialer named, or the next.
    // The first such poll is the redial pause's start.
    std::optional<pc::KeyEntry> peekKey() override {
        if (!m_followQuiet) return ToolkitPlatform::peekKey();
        if (!m_pauseStart) m_pauseStart = m_clock.elapsed();
        m_lastWasPeek = true;
        ++m_peeks;
        m_clock.advance(m_named ? m_clock.untilTicksAfter(m_named->first, m_named->second) : m_clock.untilNextTick());
        m_named.reset();
        m_pauseEnd = m_clock.elapsed();
        release();
        return m_keyboard.peek();
    }
    void quietFor(uint32_t seenTick, uint32_t ticks) override {
        m_named = std::pair{seenTick, ticks};
        quiets.push_back({seenTick, ticks, m_clock.elapsed()});
    }
    void followQuiet() { m_followQuiet = true; }
    // Ordinary key polls sleep so too: only for a modem that sends nothing,
    // since its replies come in real time, which such a sleep does not take.
    void pollsFollowQuiet() { m_pollsFollowQuiet = true; }
    // The redial pause as the sleeping key polls saw it: from the first of
    // them to the end of the last, or of the exact wait right after it.
    pc::Clock::Duration pauseLength() const { return m_pauseStart ? m_pauseEnd - *m_pauseStart : pc::Clock::Duration{}; }
    std::optional<pc::Clock::Duration> pauseStart() const { return m_pauseStart; }
    int peeks() const { return m_peeks; }
    struct Quiet {
        uint32_t seenTick, ticks;
        pc::Clock::Duration at;
    };
    std::vector<Quiet> quiets;
    void keyWhen(uint8_t character, std::function<bool()> condition) {
        m_pending.push_back({character, std::move(condition)});
    }
    // Moves the clock on at once when the condition holds, in order.
    void jumpWhen(std::function<bool()> condition, pc::Clock::Duration by) {
        m_jumps.push_back({std::move(condition), by});
    }
    std::string textAt(int y, int col, int length) const {
        pc::IndexedFrame frame{};
        m_vga.render(frame, true);
        return pc::readText(frame, y, col, length);
    }
    // Keys come only when the program looks at the buffer without reading.
    void releaseOnlyWhenLooking() { m_onlyWhenLooking = true; }
    int looksAfterRelease() const { return m_looksAfterRelease; }
    pc::Clock& mutableClock() { return m_clock; }

private:
    void release() {
        if (!m_pending.empty() && m_pending.front().condition()) {
            (void)m_keyboard.push({m_pending.front().character, 0x01});
            m_pending.erase(m_pending.begin());
            m_released = true;
        }
    }
    struct PendingKey {
        uint8_t character;
        std::function<bool()> condition;
    };
    struct Jump {
        std::function<bool()> condition;
        pc::Clock::Duration by;
    };
    std::vector<Jump> m_jumps;
    pc::Clock m_clock{pc::Clock::Mode::Virtual};
    pc::Vga m_vga;
    pc::Keyboard m_keyboard;
    pc::Mouse m_mouse;
    pc::PortBus m_ports;
    std::vector<PendingKey> m_pending;
    std::optional<std::pair<uint32_t, uint32_t>> m_named;
    bool m_followQuiet = false;
    bool m_pollsFollowQuiet = false;
    bool m_lastWasPeek = false;
    std::optional<pc::Clock::Duration> m_pauseStart;
    pc::Clock::Duration m_pauseEnd{};
    int m_peeks = 0;
    bool m_onlyWhenLooking = false;
    bool m_released = false;
    int m_looksAfterRelease = 0;
};

// The modem: answers each command line (up to its carriage return) with the
// next scripted reply.
class ScriptedModem {
public:
    ScriptedModem(pc::serial::CablePeer& peer, std::vector<std::string> replies)
        : m_peer(peer), m_replies(std::move(replies)), m_thread([this] { run(); }) {}
    ~ScriptedModem() {
        m_stop = true;
        m_thread.join();
    }
    int repliesSent() const { return m_sent; }

private:
    void run() {
        size_t answered = 0;
        while (!m_stop) {
            const auto bytes = m_peer.received();
            const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), uint8_t{'\r'}));
            if (lines > answered && answered < m_replies.size()) {
                m_peer.send(m_replies[answered++]);
                ++m_sent;
            }
            std::this_thread::sleep_for(1ms);
        }
    }
    pc::serial::CablePeer& m_peer;
    std::vector<std::string> m_replies;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_sent{0};
    std::thread m_thread;
};

class DialerRig : public testing::Test {
protected:
    DialerRig() {
        ports().attach(0x20, 2, cpu.pic());
        int dteFd = -1;
        peer = pc::serial::CablePeer::createPair(dteFd);
        com1 = std::make_unique<pc::serial::ComPort>(
            pc::serial::Uart::Options{}, cpu.pic(), std::make_unique<pc::serial::CableLine>(dteFd));
        com1->attachTo(ports());
        bridge.attach(loop);
        terminal.setHooks(bridge);
        char pattern[] = "/tmp/kavro-dialer-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        pc::Dos::Options options;
        options.drives = {{'C', dir}};
        options.workingDirectory = dir;
        dos = std::make_unique<pc::Dos>(options, cpu, platform.mutableClock());
        book = std::make_unique<phonebook::PhoneBook>(*dos);
        book->load("C:\\KAVRO.FON");
        dialer.emplace(phonebook::DialerParts{toolkit, delay, sound, rx, tx, lines, port, record,
                                              active, loop, *book});
        record.setOption(config::Field::Sound, config::OptionOff);
        active.copyFrom(record);
        port.installPort(config::portSetup(record, active));
        port.programLine(config::portSetup(record, active));
        modemReady(true);
    }
    ~DialerRig() override {
        port.removePort();
        book->close();
        dos.reset();
        std::filesystem::remove_all(dir);
    }

    pc::PortBus& ports() { return platform.ports(); }
    void modemReady(bool ready) {
        using namespace pc::cable;
        peer->setLines(ready ? static_cast<uint8_t>(DceLine::Cts | DceLine::Dsr) : 0);
        EXPECT_TRUE(eventually([&] { return port.clearToSend() == ready; }));
    }
    std::string sent() const {
        const auto bytes = peer->received();
        return {bytes.begin(), bytes.end()};
    }
    // Real time since the condition first held, for keys pressed "a moment
    // after" something the modem saw or did.
    std::function<bool()> after(std::function<bool()> condition, std::chrono::milliseconds settle = 150ms) {
        auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
        return [condition, since, settle] {
            if (!*since && condition()) *since = std::chrono::steady_clock::now();
            return *since && std::chrono::steady_clock::now() - **since > settle;
        };
    }
    phonebook::PhoneEntry entry(std::string_view phone = "1") const {
        phonebook::PhoneEntry e;
        auto put = [](std::span<uint8_t> f, std::string_view t) {
            std::fill(f.begin(), f.end(), uint8_t{' '});
            std::copy_n(t.begin(), std::min(t.size(), f.size()), f.begin());
        };
        put(e.name(), "Rig BBS");
        put(e.phone(), phone);
        put(e.dialString(), "ATDT");
        const std::array<uint8_t, 7> comm{1, 3, 1, 1, 1, 3, 2};
        std::copy(comm.begin(), comm.end(), e.commSettings().begin());
        e.setDefaultSettings(1);
        return e;
    }
    DialEnd dial(phonebook::PhoneEntry& working, phonebook::CallKind kind = phonebook::CallKind::PhoneBook) {
        return dialer->dial(working, 0, kind);
    }

    DialPlatform platform;
    pc::Cpu cpu;
    std::unique_ptr<pc::serial::CablePeer> peer;
    std::unique_ptr<pc::serial::ComPort> com1;
    ui::Display display{platform.vga()};
    ui::HandsetIndicator handset;
    ui::Pointer pointer{platform};
    ui::Boxes boxes{display, pointer, {}};
    ui::Delay delay{platform};
    ui::Sound sound{platform, delay};
    serial::FlowControl lines{ports()};
    serial::RxQueue rx{lines, cpu};
    serial::TxQueue tx{lines};
    serial::SerialPort port{cpu, ports(), lines, rx, tx};
    config::ConfigRecord record;
    config::ActiveSettings active;
    terminal::Terminal terminal{display, platform.clock(), handset};
    ui::TerminalLive terminalLive;
    ui::NoTerminal noTerminal;
    ui::Chooser chooser{platform, display, pointer, terminalLive, noTerminal};
    ui::Toolkit toolkit{platform, display, pointer, chooser, boxes, terminalLive};
    core::TerminalBridge bridge{terminal, platform, terminalLive, tx, port};
    core::CommandHandlers commands;
    core::PointerHooks pointerHooks;
    core::MainLoop loop{
        {platform, rx, tx, lines, port, active, terminal, terminalLive, commands, pointerHooks}};
    std::filesystem::path dir;
    std::unique_ptr<pc::Dos> dos;
    std::unique_ptr<phonebook::PhoneBook> book;
    std::optional<phonebook::Dialer> dialer;
};

TEST_F(DialerRig, EscBeforeTheModemAnswersTellsTheModemToStop) {
    ScriptedModem modem(*peer, {"ATDT1\r"});
    platform.keyWhen(0x1B, after([&] { return modem.repliesSent() == 1; }));
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    ASSERT_TRUE(eventually([&] { return sent().size() >= 7; }));
    EXPECT_EQ(sent(), "ATDT1\r\x1b");
    EXPECT_EQ(rx.count(), 0);
    EXPECT_EQ(tx.count(), 0);
}

TEST_F(DialerRig, EscWhileTheResultLineArrivesSendsNothing) {
    ScriptedModem modem(*peer, {"ATDT1\r\r\nCONN"});
    platform.keyWhen(0x1B, after([&] { return modem.repliesSent() == 1; }));
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sent(), "ATDT1\r");
    EXPECT_EQ(book->entry(0).total(), 0);
}

TEST_F(DialerRig, RedialsOnBusyAndRestoresLocalEchoAfterTheCall) {
    // The call's settings turn local echo on; the dialer sends with it off.
    record.setOption(config::Field::LocalEcho, config::OptionOn);
    ScriptedModem modem(*peer, {"ATDT1\r\r\nBUSY\r\n", "ATDT1\r\r\nNO CARRIER\r\n", "ATDT1\r\r\nCONNECT 2400\r\n"});
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Connected);
    EXPECT_EQ(dialer->attempts(), 3);
    EXPECT_EQ(sent(), "ATDT1\rATDT1\rATDT1\r");
    EXPECT_EQ(active.comm.localEcho, config::OptionOn);
    // Nothing of the dial command was echoed into the terminal.
    EXPECT_EQ(terminal.screen().at(0, 0).character, 0);
    EXPECT_EQ(book->entry(0).total(), 1);
    EXPECT_EQ(working.total(), 1);
}

TEST_F(DialerRig, AKeyEndsTheRedialPause) {
    ScriptedModem modem(*peer, {"ATDT1\r\r\nBUSY\r\n", "ATDT1\r\r\nCONNECT\r\n"});
    platform.releaseOnlyWhenLooking();
    platform.keyWhen('x', [&] { return modem.repliesSent() == 1; });
    auto working = entry();
    EXPECT_EQ(dial(working, phonebook::CallKind::Manual), DialEnd::Connected);
    // The pause looks at the keyboard every 10 units of its 3 x 542: once
    // the key waits it stops looking and the next attempt starts.
    EXPECT_LT(platform.looksAfterRelease(), 5);
    EXPECT_EQ(dialer->attempts(), 2);
    EXPECT_FALSE(platform.keyboard().peek());  // the key was taken and dropped
    EXPECT_EQ(sent(), "ATDT1\rATDT1\r");
    // A manual call stamps nothing.
    EXPECT_EQ(book->count(), 0);
}

// The three redial pauses after a busy result, slept as the machine does:
// each in a few waits that end before its time is up and an exact one for
// the part of a tick left, so the pause lasts 3 x 542 units to the unit.
TEST_F(DialerRig, TheRedialPauseSleepsInWholeTicksAndEndsOnTime) {
    ScriptedModem modem(*peer, {"ATDT1\r\r\nBUSY\r\n", "ATDT1\r\r\nCONNECT\r\n"});
    platform.followQuiet();
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Connected);
    EXPECT_EQ(dialer->attempts(), 2);
    EXPECT_EQ(platform.pauseLength(), 1626ms);
    // 542 units are under ten ticks: at most three waits a pause.
    EXPECT_GE(platform.peeks(), 3);
    EXPECT_LE(platform.peeks(), 9);
}

// While the dialer waits for the modem's result, each key poll names the
// ticks until the result is overdue (at least the next one): a sleep until
// then ends before the deadline or, with less than a tick left, at the
// first tick after it.
TEST_F(DialerRig, WaitingForTheResultNamesTheTicksToItsDeadline) {
    ScriptedModem modem(*peer, {"ATDT1\r"});
    // Esc once the wait for the result has gone on for 20 s.
    platform.jumpWhen(after([&] { return modem.repliesSent() == 1; }, 20ms), 20s);
    platform.keyWhen(0x1B, [&] { return !platform.quiets.empty() && platform.quiets.back().at > 20s; });
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    ASSERT_FALSE(platform.quiets.empty());
    const pc::Clock::Duration deadline = platform.quiets.front().at + phonebook::ResultWait;
    for (const DialPlatform::Quiet& q : platform.quiets) {
        const double tickNanos = 1e9 / pc::TicksPerSecond;
        const double left = static_cast<double>((deadline - q.at).count());
        // Whole ticks within the time left, or one when less than a tick is.
        const auto expected = static_cast<uint32_t>(std::max(1.0, std::floor(left / tickNanos)));
        ASSERT_NEAR(q.ticks, expected, 1) << "named at " << q.at.count() << " ns";
    }
    // After the 20 s jump, about 40 s are left: 728 ticks.
    EXPECT_NEAR(platform.quiets.back().ticks, 728, 20);
}

// A modem that says nothing at all, the waits slept as the machine does:
// the attempt fails when the result is overdue, at the first tick after
// its deadline (a minute after the command), not before and not a tick
// later, and the redial pause follows at once.
TEST_F(DialerRig, NoResultTimesOutAtTheFirstTickAfterTheDeadline) {
    ScriptedModem modem(*peer, {});
    platform.followQuiet();
    platform.pollsFollowQuiet();
    platform.keyWhen(0x1B, [&] { return platform.pauseStart().has_value(); });
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    ASSERT_FALSE(platform.quiets.empty());
    ASSERT_TRUE(platform.pauseStart());
    // The first word comes at the command's own moment (nothing moved
    // the clock between), so the deadline is a minute after it.
    const pc::Clock::Duration deadline = platform.quiets.front().at + 60s;
    const pc::Clock::Duration timedOutAt = *platform.pauseStart();
    EXPECT_GE(timedOutAt, deadline);
    // One tick is 54.9 ms; the Esc to the modem and the init string take
    // a few more of the 0.5 ms sender waits.
    EXPECT_LT(timedOutAt - deadline, 55ms + 10ms);
    // A minute of waiting in a handful of polls, not one a tick.
    EXPECT_LT(platform.quiets.size(), 20u);
}

TEST_F(DialerRig, EscInTheRedialPauseAborts) {
    ScriptedModem modem(*peer, {"ATDT1\r\r\nBUSY\r\n", "ATDT1\r\r\nCONNECT\r\n"});
    platform.keyWhen(0x1B, after([&] { return modem.repliesSent() == 1; }, 20ms));
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    EXPECT_EQ(dialer->attempts(), 1);
    EXPECT_EQ(sent(), "ATDT1\r");
}

// A modem that echoes the command and then says nothing (here because the
// number went out without a dial command): the Status row shows what was
// sent; after a minute the attempt has failed, the modem is told to stop,
// and the number is dialled again.
TEST_F(DialerRig, NoResultForAMinuteFailsTheAttemptAndRedials) {
    ScriptedModem modem(*peer, {"5551234\r"});
    const auto echoed = after([&] { return modem.repliesSent() == 1; }, 50ms);
    bool waitedAt59s = false;
    platform.jumpWhen(echoed, 59s);
    platform.jumpWhen(after([&] { return true; }, 200ms), 2s);
    std::string statusOfSecondAttempt;
    // Esc once the second command is out, or a while after the minute if
    // it never comes.
    const auto giveUp = after([&] { return platform.mutableClock().elapsed() > 61s; }, 3s);
    platform.keyWhen(0x1B, [&] {
        if (sent() == "5551234\r" && platform.mutableClock().elapsed() > 59s)
            waitedAt59s = true;
        if (sent().size() < 16)
            return giveUp();
        statusOfSecondAttempt = platform.textAt(116, 33, 25);
        return true;
    });
    auto working = entry("5551234");
    std::fill(working.dialString().begin(), working.dialString().end(), uint8_t{' '});
    EXPECT_EQ(dial(working), DialEnd::Aborted);
    EXPECT_TRUE(waitedAt59s);
    EXPECT_EQ(dialer->attempts(), 2);
    EXPECT_TRUE(eventually([&] { return sent().size() >= 17; }));
    EXPECT_EQ(sent(),
              "5551234\r\x1b"
              "5551234\r");
    EXPECT_EQ(statusOfSecondAttempt, "5551234                  ");
}

TEST_F(DialerRig, NothingIsDialledForAnEmptyEntryOrAModemThatIsNotReady) {
    phonebook::PhoneEntry empty;
    active.comm.localEcho = config::OptionOn;
    EXPECT_EQ(dial(empty), DialEnd::GivenUp);
    EXPECT_EQ(dialer->attempts(), 0);
    EXPECT_EQ(active.comm.localEcho, config::OptionOn);  // untouched
    modemReady(false);
    auto working = entry();
    EXPECT_EQ(dial(working), DialEnd::GivenUp);
    EXPECT_EQ(dialer->attempts(), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sent(), "");
}

}  // namespace
