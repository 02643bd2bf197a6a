// Hang-up and answer mode over the program's real serial port, with a cable
// peer as the modem: the DTR drop and its two pauses, the lines that must
// stay, the queues emptied, and the strings sent.

#include <gtest/gtest.h>

#include <vector>

#include "serial/DriverRegisters.h"
#include "session/LineCommands.h"
#include "tests/core/CoreRig.h"
#include "tests/support/TempDrive.h"
#include "ui/Menus.h"

namespace {

using namespace std::chrono_literals;
namespace Mcr = serial::ModemControl;

// Menus needs an actions object to be built; these tests open no menu, so empty bodies are enough.
struct NoActions final : ui::MenuActions {
    void openPhoneBook() override {}
    void openTerminalMenu() override {}
    void openScrollBack() override {}
    void openSetupPage(ui::SetupPage) override {}
    void runShell() override {}
    void shutdown() override {}
};

// The rig's platform, recording the Modem Control Register at every pause
// the commands take.
class PausePlatform final : public ui::ToolkitPlatform {
public:
    PausePlatform(ui::ToolkitPlatform& inner, serial::FlowControl& lines)
        : m_inner(inner), m_lines(lines) {}
    struct Pause {
        uint8_t modemControl;
        pc::Clock::Duration length;
    };
    pc::Vga& vga() override { return m_inner.vga(); }
    pc::Keyboard& keyboard() override { return m_inner.keyboard(); }
    pc::Mouse& mouse() override { return m_inner.mouse(); }
    pc::PortBus& ports() override { return m_inner.ports(); }
    const pc::Clock& clock() override { return m_inner.clock(); }
    std::optional<pc::KeyEntry> pollKey() override { return m_inner.pollKey(); }
    pc::KeyEntry readKey() override { return m_inner.readKey(); }
    // The register is read before the inner sleep, so each entry holds the line state at the start
    // of its pause. Reading it afterwards could miss what the command had set for that pause.
    void sleepFor(pc::Clock::Duration duration) override {
        pauses.push_back({m_lines.modemControl(), duration});
        m_inner.sleepFor(duration);
    }
    std::vector<Pause> pauses;

private:
    ui::ToolkitPlatform& m_inner;
    serial::FlowControl& m_lines;
};

// Blanks the whole field first so that no tail of an older, longer value is left behind the text.
// The copy has no bound of its own: text must fit the field.
void putField(config::ConfigRecord& r, const config::ConfigField& field, std::string_view text) {
    auto bytes = r.field(field);
    std::fill(bytes.begin(), bytes.end(), uint8_t{' '});
    std::copy(text.begin(), text.end(), bytes.begin());
}

struct LineRig {
    // The port is opened before the modem lines go up, and the terminal starts live so that a test
    // can see whether a command changes that.
    LineRig() {
        core.open();
        core.modemLines(true);
        core.terminalLive.set(true);
    }
    // Builds a fresh command object on each call from the rig's parts. The send callback captures
    // the rig, so the object must not outlive it; the tests use it as a temporary.
    session::LineCommands commands() {
        return session::LineCommands(
            session::SessionParts{
                toolkit, errorBox, menus, *drive.dos, core.lines, core.terminal, core.record, {}},
            session::LineCommandParts{
                core.tx, core.rx, delay,
                [this](std::span<const uint8_t> text) { core.loop.sendModemString(text); }});
    }
    // Waits for the sending side to finish, then 50 ms more for the last bytes to reach the peer.
    // The extra wait matters most where an empty string is expected, as a stray byte gets time to
    // show up.
    std::string sent() {
        kavro::test::eventually([&] { return core.peer->waitUntilSent(1s); });
        std::this_thread::sleep_for(50ms);
        return core.received();
    }

    // Members are built in this order and many take references to earlier ones, so the order must
    // be kept: pauses needs core, delay needs pauses, and boxes needs saveBlock. Only delay is
    // given the recording platform; the toolkit and the rest use the core's own, so their sleeps
    // are not logged.
    core::test::CoreRig core;
    kavro::test::TempDrive drive{"kavro-line"};
    PausePlatform pauses{core.platform, core.lines};
    ui::Delay delay{pauses};
    ui::Pointer pointer{core.platform};
    ui::Chooser chooser{core.platform, core.display, pointer, core.terminalLive, core.bridge};
    std::vector<uint8_t> saveBlock = std::vector<uint8_t>(ui::BoxSaveBlockBytes);
    ui::Boxes boxes{core.display, pointer, saveBlock};
    ui::ErrorBox errorBox{core.platform, core.display, pointer, boxes};
    NoActions actions;
    ui::Menus menus{core.display, pointer, chooser, actions};
    ui::Toolkit toolkit{core.platform, core.display, pointer, chooser, boxes, core.terminalLive};
};

// The whole register value is compared, not just the DTR bit, so a command that also dropped
// another modem control output would fail. The last register check covers the state after the
// second pause.
TEST(HangUp, DropsDtrFor200UnitsRaisesItAndWaits200MoreWithABlankString) {
    LineRig rig;
    const uint8_t before = rig.core.lines.modemControl();
    ASSERT_EQ(before & Mcr::DataTerminalReady, Mcr::DataTerminalReady);
    rig.commands().hangUp();
    ASSERT_EQ(rig.pauses.pauses.size(), 2u);
    // Off for the first pause, on again for the second; nothing else changes.
    EXPECT_EQ(rig.pauses.pauses[0].modemControl, before & ~Mcr::DataTerminalReady);
    EXPECT_EQ(rig.pauses.pauses[0].length, 200ms);
    EXPECT_EQ(rig.pauses.pauses[1].modemControl, before);
    EXPECT_EQ(rig.pauses.pauses[1].length, 200ms);
    EXPECT_EQ(rig.core.lines.modemControl(), before);
    EXPECT_EQ(rig.sent(), "");
    // The terminal keeps running afterwards as before.
    EXPECT_TRUE(rig.core.terminalLive.live());
}

// The five bytes of "stale" must be in the receive queue before the hang-up, or the zero count
// could pass merely because they had not arrived. The queued 'x' and 'y' must not come out ahead
// of the command, and ^M in the field is sent as one carriage return, giving "ATH0\r".
TEST(HangUp, EmptiesBothQueuesAndThenSendsTheHangUpString) {
    LineRig rig;
    putField(rig.core.record, config::Field::ModemHangup, "ATH0^M");
    rig.core.tx.put('x');
    rig.core.tx.put('y');
    rig.core.peer->send("stale");
    ASSERT_TRUE(kavro::test::eventually([&] { return rig.core.rx.count() == 5; }));
    rig.commands().hangUp();
    EXPECT_EQ(rig.core.rx.count(), 0);
    EXPECT_EQ(rig.sent(), "ATH0\r");
}

// The terminal is switched off beforehand because the rig starts it live: a command that turned it
// on would otherwise go unseen. The empty pause list shows that, unlike hanging up, this takes no
// delay and leaves DTR alone during none.
TEST(AnswerMode, SendsTheAutoAnswerStringAndLeavesTheTerminalAsItWas) {
    LineRig rig;
    putField(rig.core.record, config::Field::AutoAnswer, "ATS0=1^M");
    rig.core.terminalLive.set(false);
    rig.commands().answerMode();
    EXPECT_EQ(rig.sent(), "ATS0=1\r");
    EXPECT_FALSE(rig.core.terminalLive.live());
    EXPECT_TRUE(rig.pauses.pauses.empty());
}

// The field is left as the rig's record has it, and not even a lone carriage return may go out.
TEST(AnswerMode, ABlankStringSendsNothing) {
    LineRig rig;
    rig.commands().answerMode();
    EXPECT_EQ(rig.sent(), "");
}

}  // namespace
