// The AT machine alone: every mode against every event, the command set, the
// result forms, and the guarded escape.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pc/modem/ModemMachine.h"

namespace pc::modem {
namespace {

// Drives the AT machine directly, with a clock that moves only when a test moves it, so guard
// times, rings and carrier waits need no real waiting and no network. Input goes in as typed
// bytes, as time, or as reported network events; answers gather in one output object as text for
// the terminal, bytes for the remote, and requested actions. The tables bring a fresh machine to a
// starting state, discard what that produced, apply one input and compare the rest exactly. Output
// stays until it is taken or cleared, so a check sees everything since the last take.
constexpr int64_t RingMs = 1000;
constexpr int64_t GuardMs = 1000;  // S12 default 50 fiftieths

// Holds the machine, its gathered output and the test's clock together. The clock and the machine
// are public because network events are called on the machine directly, with m_now and m_out
// passed in.
class Machine {
public:
    explicit Machine(bool canListen = true) : m_machine(canListen, {RingMs}) {
        // This rate is the 2400 in the expected CONNECT 2400; the machine learns it here and not
        // from typed text.
        m_machine.setDteRate(2400);
    }

    void type(const std::string& text) {
        // The whole text arrives in one call at an unchanged m_now, so there is no silence between
        // its bytes. The escape cases rely on this: in "x+++" the pluses follow the x with no
        // pause.
        m_machine.fromDte({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, m_now,
                          m_out);
    }
    void advance(int64_t ms) {
        m_now += ms;
        // The jump is reported as one tick, however long it is. advance(60'000) is a single call
        // with a later time, not a run of small steps.
        m_machine.tick(m_now, m_out);
    }
    // Guard time, "+++", guard time.
    void escape() {
        // The silence has to lie between the last data and the first plus. The extra 10 ms puts
        // each wait past the limit instead of exactly on it.
        advance(GuardMs + 10);
        type("+++");
        // The pluses alone decide nothing; this second silence, seen by tick(), is what completes
        // the escape.
        advance(GuardMs + 10);
    }
    std::string takeText() {
        std::string text(m_out.toDte.begin(), m_out.toDte.end());
        // Emptying only this part lets a test check text, network bytes and actions separately and
        // in any order.
        m_out.toDte.clear();
        return text;
    }
    std::string takeNetwork() {
        std::string text(m_out.toNetwork.begin(), m_out.toNetwork.end());
        m_out.toNetwork.clear();
        return text;
    }
    std::vector<ActionKind> takeActions() {
        std::vector<ActionKind> kinds;
        for (const auto& action : m_out.actions) {
            // Only the kind is kept. A test that needs the dial string must read m_out.actions
            // before taking them.
            kinds.push_back(action.kind);
        }
        m_out.actions.clear();
        return kinds;
    }
    void clear() {
        // Drops pending output only; the machine's mode, settings and clock stay as they are.
        m_out = {};
    }

    ModemMachine m_machine;
    ModemOutput m_out;
    int64_t m_now = 1'000'000;
};

// Starting points, not modes of the machine: Ringing is command mode with a caller waiting, which
// is why its rows expect M::Command when nothing answers the call.
enum class Start : uint8_t { Command, Dialling, Answering, Online, OnlineCommand, Ringing };

void enter(Machine& m, Start start) {
    // Echo goes off first, so the typed commands do not turn up in the expected text. Settings
    // made before enter(), such as &D, stay in force.
    m.type("ATE0\r");
    switch (start) {
        case Start::Command:
            break;
        case Start::Dialling:
            m.type("ATDT127.0.0.1\r");
            break;
        case Start::Answering:
            // With no caller waiting, ATA stays in answering mode. That needs a machine that can
            // listen, which is the default here.
            m.type("ATA\r");
            break;
        case Start::Online:
            m.type("ATDT127.0.0.1\r");
            // The machine only requests a dial through an action; the result has to be reported
            // back to it. This call plays that part.
            m.m_machine.dialFinished(DialOutcome::Connected, m.m_now, m.m_out);
            break;
        case Start::OnlineCommand:
            m.type("ATDT127.0.0.1\r");
            m.m_machine.dialFinished(DialOutcome::Connected, m.m_now, m.m_out);
            // Must come after the connect, because in command mode the pluses are no escape.
            m.escape();
            break;
        case Start::Ringing:
            // The return value tells whether the caller was taken. The check fails here if the
            // ringing state was not reached, and not later in a misleading comparison.
            EXPECT_TRUE(m.m_machine.incomingCall(m.m_now, m.m_out));
            break;
    }
    // Removes the OK, CONNECT or RING and the actions of the setup, so a row lists only what its
    // own event causes.
    m.clear();
}

// One table row: from start, a single event must lead to exactly this mode, text and list of
// actions. Empty text or actions mean that nothing may appear.
struct Transition {
    const char* name;
    Start start;
    std::function<void(Machine&)> event;
    ModemMode mode;
    std::string text;
    // Compared in order. A dial while ringing must give HangUp before Dial, so that the waiting
    // caller is refused first.
    std::vector<ActionKind> actions;
};

void typeText(Machine& m, const char* text) {
    m.type(text);
}

// The word results, framed by CR LF on both sides. They are plain character pointers, so joining
// two needs a std::string on one side, as in std::string(Ok) + "AT\r" + Ok.
const auto Ok = "\r\nOK\r\n";
const auto NoCarrier = "\r\nNO CARRIER\r\n";
const auto Connect = "\r\nCONNECT 2400\r\n";
const auto Error = "\r\nERROR\r\n";

auto typed(const char* text) {
    // The lambda keeps only the pointer, so the text must outlive the table, as a string literal
    // does. It also ends at the first NUL.
    return [text](Machine& m) { typeText(m, text); };
}
auto dialled(DialOutcome outcome) {
    // Outside dialling mode the same event stands for a late result; CommandStrayConnect expects
    // it to change nothing.
    return [outcome](Machine& m) { m.m_machine.dialFinished(outcome, m.m_now, m.m_out); };
}
const auto remoteClosed = [](Machine& m) { m.m_machine.remoteClosed(m.m_out); };
const auto dtrDropped = [](Machine& m) { m.m_machine.dtrDropped(m.m_now, m.m_out); };
// The return value is dropped, as the row shows a refusal by its unchanged mode and its lack of
// text and actions.
const auto incoming = [](Machine& m) { (void)m.m_machine.incomingCall(m.m_now, m.m_out); };
// Sixty seconds is longer than the default carrier wait of 50 (S7), so dialling and answering both
// run out, while an online call must not be touched by it.
const auto waitedLong = [](Machine& m) { m.advance(60'000); };
const auto escaped = [](Machine& m) { m.escape(); };

using A = ActionKind;
using M = ModemMode;

const std::vector<Transition>& transitions() {
    // HangUp appears only where the modem itself ends a connection or refuses a caller; after a
    // remote close there is nothing left to close. Giving up an answer needs no action either, as
    // no dial is running. A line feed must not count as the key that aborts a dial, or a terminal
    // ending its lines with CR LF would cancel its own call.
    static const std::vector<Transition> table = {
        {"CommandHangUp", Start::Command, typed("ATH\r"), M::Command, Ok, {}},
        {"CommandOnlineWithoutCall", Start::Command, typed("ATO\r"), M::Command, NoCarrier, {}},
        {"CommandDial", Start::Command, typed("ATDT127.0.0.1\r"), M::Dialling, "", {A::Dial}},
        {"CommandAnswer", Start::Command, typed("ATA\r"), M::Answering, "", {}},
        {"CommandStrayConnect", Start::Command, dialled(DialOutcome::Connected), M::Command, "", {}},
        {"CommandRemoteClosed", Start::Command, remoteClosed, M::Command, "", {}},
        {"CommandDtrDrop", Start::Command, dtrDropped, M::Command, "", {}},
        {"CommandIncomingRings", Start::Command, incoming, M::Command, "\r\nRING\r\n", {}},
        {"CommandWait", Start::Command, waitedLong, M::Command, "", {}},
        {"CommandPlusesAreNothing", Start::Command, escaped, M::Command, "", {}},

        {"DiallingKeyAborts", Start::Dialling, typed("x"), M::Command, NoCarrier, {A::AbortDial}},
        {"DiallingLineFeedIgnored", Start::Dialling, typed("\n"), M::Dialling, "", {}},
        {"DiallingConnected", Start::Dialling, dialled(DialOutcome::Connected), M::Online, Connect, {}},
        {"DiallingRefusedIsBusy", Start::Dialling, dialled(DialOutcome::Refused), M::Command,
         "\r\nBUSY\r\n", {}},
        {"DiallingNoCarrier", Start::Dialling, dialled(DialOutcome::NoCarrier), M::Command,
         NoCarrier, {}},
        {"DiallingNoDialtone", Start::Dialling, dialled(DialOutcome::NoDialtone), M::Command,
         "\r\nNO DIALTONE\r\n", {}},
        {"DiallingDtrDrop", Start::Dialling, dtrDropped, M::Command, NoCarrier, {A::AbortDial}},
        {"DiallingIncomingRefused", Start::Dialling, incoming, M::Dialling, "", {}},
        {"DiallingTimesOut", Start::Dialling, waitedLong, M::Command, NoCarrier, {A::AbortDial}},

        {"AnsweringKeyAborts", Start::Answering, typed("x"), M::Command, NoCarrier, {}},
        {"AnsweringCaller", Start::Answering, incoming, M::Online, Connect, {A::Answer}},
        {"AnsweringTimesOut", Start::Answering, waitedLong, M::Command, NoCarrier, {}},
        {"AnsweringDtrDrop", Start::Answering, dtrDropped, M::Command, NoCarrier, {}},

        {"OnlineDataNoResult", Start::Online, typed("hello"), M::Online, "", {}},
        {"OnlineEscape", Start::Online, escaped, M::OnlineCommand, Ok, {}},
        {"OnlineRemoteClosed", Start::Online, remoteClosed, M::Command, NoCarrier, {}},
        {"OnlineDtrDropHangsUp", Start::Online, dtrDropped, M::Command, NoCarrier, {A::HangUp}},
        {"OnlineIncomingRefused", Start::Online, incoming, M::Online, "", {}},
        {"OnlineWait", Start::Online, waitedLong, M::Online, "", {}},

        {"KeptBackOnline", Start::OnlineCommand, typed("ATO\r"), M::Online, Connect, {}},
        {"KeptHangUp", Start::OnlineCommand, typed("ATH\r"), M::Command, Ok, {A::HangUp}},
        {"KeptHangUpH0", Start::OnlineCommand, typed("ATH0\r"), M::Command, Ok, {A::HangUp}},
        {"KeptDialRefused", Start::OnlineCommand, typed("ATDT1.2.3.4\r"), M::OnlineCommand,
         Error, {}},
        {"KeptAnswerRefused", Start::OnlineCommand, typed("ATA\r"), M::OnlineCommand, Error, {}},
        {"KeptReset", Start::OnlineCommand, typed("ATZ\r"), M::Command,
         "\r\nOK\r\n", {A::HangUp}},
        {"KeptRemoteClosed", Start::OnlineCommand, remoteClosed, M::Command, NoCarrier, {}},
        {"KeptDtrDrop", Start::OnlineCommand, dtrDropped, M::Command, NoCarrier, {A::HangUp}},
        {"KeptTextIsNotData", Start::OnlineCommand, typed("hello"), M::OnlineCommand, "", {}},

        {"RingingAnswered", Start::Ringing, typed("ATA\r"), M::Online, Connect, {A::Answer}},
        {"RingingRefusedByHangUp", Start::Ringing, typed("ATH\r"), M::Command, Ok, {A::HangUp}},
        {"RingingRingsAgain", Start::Ringing, [](Machine& m) { m.advance(RingMs); }, M::Command,
         "\r\nRING\r\n", {}},
        {"RingingSecondCallerRefused", Start::Ringing, incoming, M::Command, "", {}},
        {"RingingDialRefusesCaller", Start::Ringing, typed("ATDT10.0.0.1\r"), M::Dialling, "",
         {A::HangUp, A::Dial}},
    };
    return table;
}

class TransitionTest : public ::testing::TestWithParam<Transition> {};

TEST_P(TransitionTest, LeadsToModeTextAndActions) {
    const Transition& t = GetParam();
    // A new machine for each row keeps settings and calls of one row out of the next.
    Machine m;
    enter(m, t.start);
    t.event(m);
    EXPECT_EQ(m.m_machine.mode(), t.mode);
    EXPECT_EQ(m.takeText(), t.text);
    EXPECT_EQ(m.takeActions(), t.actions);
    // A call counts as up in both online modes, so escaping to commands must not make it look
    // lost.
    EXPECT_EQ(m.m_machine.callUp(), t.mode == M::Online || t.mode == M::OnlineCommand);
    EXPECT_EQ(m.m_machine.dcd(), m.m_machine.callUp());  // &C1
}

// GoogleTest builds the test names from these, so row names must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(AllModes, TransitionTest, ::testing::ValuesIn(transitions()),
                         [](const auto& param) { return std::string(param.param.name); });

struct CommandCase {
    const char* name;
    // A std::string and not a pointer, so that a case can hold a NUL byte.
    std::string input;
    std::string output;
};

class CommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandTest, GivesResult) {
    Machine m;
    m.type("ATE0\r");
    m.clear();
    m.type(GetParam().input);
    EXPECT_EQ(m.takeText(), GetParam().output);
    // The same bytes one at a time give the same.
    Machine split;
    // Cable frames may cut a command line anywhere, so the parser must keep its state between
    // calls. The second machine starts from the same settings as the first.
    split.type("ATE0\r");
    split.clear();
    for (const char c : GetParam().input) {
        split.type(std::string(1, c));
    }
    EXPECT_EQ(split.takeText(), GetParam().output);
}

// AT and 79 letters make 81 characters before the CR, which is refused; the line below has AT and
// 78 spaces, 80 in all, and is accepted.
const std::string LongLine = "AT" + std::string(79, 'E') + "\r";
const std::string LongestLine = "AT" + std::string(78, ' ') + "\r";

// Commands on one line run from left to right and share one result: ATS0=2S0? prints 002, then OK.
// ATV0 already answers in digits, since it acts before its own result is sent. Q1 drops the result
// but not a queried value. A/ runs at once without a CR. The backspace case removes the Y and
// leaves a plain AT. After ATZ only the second command is echoed, because echo was still off while
// ATZ was typed. The length 5 keeps the bytes after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Commands, CommandTest,
    ::testing::Values(
        CommandCase{"Empty", "AT\r", Ok}, CommandCase{"Lower", "at\r", Ok},
        CommandCase{"Mixed", "aT e0 \r", Ok}, CommandCase{"GarbageBeforeAt", "xyzAT\r", Ok},
        CommandCase{"Unknown", "ATY\r", Error}, CommandCase{"UnknownAmpersand", "AT&X\r", Error},
        CommandCase{"Chained", "ATE0V1Q0X4&C1&D2\r", Ok},
        CommandCase{"SetAndQueryRegister", "ATS0=2S0?\r", "\r\n002\r\n\r\nOK\r\n"},
        CommandCase{"DefaultGuardTime", "ATS12?\r", "\r\n050\r\n\r\nOK\r\n"},
        CommandCase{"DefaultEscapeChar", "ATS2?\r", "\r\n043\r\n\r\nOK\r\n"},
        CommandCase{"NoSuchRegister", "ATS99=1\r", Error},
        CommandCase{"RegisterValueTooBig", "ATS7=256\r", Error},
        CommandCase{"HugeNumber", "ATS7=99999999999999999999\r", Error},
        CommandCase{"XOutOfRange", "ATX5\r", Error}, CommandCase{"EOutOfRange", "ATE2\r", Error},
        CommandCase{"DtrModeOutOfRange", "AT&D4\r", Error},
        CommandCase{"Numeric", "ATV0\r", "0\r"}, CommandCase{"NumericError", "ATV0Y\r", "4\r"},
        CommandCase{"Quiet", "ATQ1\r", ""}, CommandCase{"QuietStillReports", "ATQ1S0?\r",
                                                        "\r\n000\r\n"},
        CommandCase{"Identify", "ATI0\r", "\r\nKavroTerm modem\r\n" + std::string(Ok)},
        CommandCase{"IdentifyOther", "ATI9\r", Error},
        CommandCase{"SpeakerAccepted", "ATL2M1\r", Ok},
        CommandCase{"EmptyDial", "ATDT\r", Error}, CommandCase{"EmptyDialSpaces", "ATD   \r", Error},
        CommandCase{"OffHook", "ATH1\r", Ok},
        CommandCase{"Backspace", "ATY\x08\r", Ok},
        CommandCase{"LongestLine", LongestLine, Ok},
        CommandCase{"OverLongLine", LongLine, Error},
        CommandCase{"RepeatLast", "ATS0?\rA/", "\r\n000\r\n\r\nOK\r\n\r\n000\r\n\r\nOK\r\n"},
        CommandCase{"ResetRestoresEcho", "ATZ\rAT\r", std::string(Ok) + "AT\r" + Ok},
        CommandCase{"FactoryRestoresRegisters", "ATS7=9&FS7?\r", "\r\n050\r\n\r\nOK\r\n"},
        CommandCase{"NulAndControlsIgnored", std::string("AT\0\x01\r", 5), Ok}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemMachineEcho, EchoesCommandBytes) {
    Machine m;
    m.type("AT\r");
    // Echo is on by default and includes the CR, so the text is the typed line followed directly
    // by the framed OK.
    EXPECT_EQ(m.takeText(), "AT\r\r\nOK\r\n");
}

struct ResultCase {
    const char* name;
    // Appended to ATE0 on the same line: V0X0 becomes ATE0V0X0.
    std::string setup;
    DialOutcome outcome;
    std::string text;
};

class DialResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(DialResultTest, FollowsXAndV) {
    Machine m;
    m.type("ATE0" + GetParam().setup + "\r");
    // Removes the result of the setup line, which under V0 is itself a digit and would spoil the
    // comparison.
    m.clear();
    m.type("ATDT127.0.0.1\r");
    m.m_machine.dialFinished(GetParam().outcome, m.m_now, m.m_out);
    EXPECT_EQ(m.takeText(), GetParam().text);
}

// X decides which results may be told apart: X0 has neither the rate nor BUSY, X1 adds the rate,
// X2 knows NO DIALTONE but not BUSY, X3 the reverse. A result the level lacks turns into NO
// CARRIER. In digits CONNECT is 1, CONNECT 2400 is 10 and BUSY is 7.
INSTANTIATE_TEST_SUITE_P(
    Levels, DialResultTest,
    ::testing::Values(
        ResultCase{"X0Connect", "X0", DialOutcome::Connected, "\r\nCONNECT\r\n"},
        ResultCase{"X0BusyIsNoCarrier", "X0", DialOutcome::Refused, NoCarrier},
        ResultCase{"X1Connect", "X1", DialOutcome::Connected, Connect},
        ResultCase{"X2NoDialtone", "X2", DialOutcome::NoDialtone, "\r\nNO DIALTONE\r\n"},
        ResultCase{"X2BusyIsNoCarrier", "X2", DialOutcome::Refused, NoCarrier},
        ResultCase{"X3Busy", "X3", DialOutcome::Refused, "\r\nBUSY\r\n"},
        ResultCase{"X3NoDialtoneIsNoCarrier", "X3", DialOutcome::NoDialtone, NoCarrier},
        ResultCase{"NumericConnect2400", "V0", DialOutcome::Connected, "10\r"},
        ResultCase{"NumericBusy", "V0", DialOutcome::Refused, "7\r"},
        ResultCase{"NumericX0Connect", "V0X0", DialOutcome::Connected, "1\r"},
        ResultCase{"QuietConnect", "Q1", DialOutcome::Connected, ""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemMachineDial, DialStringDropsToneAndSpaces) {
    Machine m;
    m.type("ATE0DT bbs.example.org:2323 \r");
    // Must stop the test on failure, since the next line reads element 0.
    ASSERT_EQ(m.m_out.actions.size(), 1u);
    EXPECT_EQ(m.m_out.actions[0].dialString, "bbs.example.org:2323");
    // A second machine is needed because the first is now dialling, where further typing would
    // abort the call.
    Machine pulse;
    pulse.type("ATDP555-1234\r");
    ASSERT_EQ(pulse.m_out.actions.size(), 1u);
    EXPECT_EQ(pulse.m_out.actions[0].dialString, "555-1234");
}

TEST(ModemMachineDial, CarrierWaitFollowsS7) {
    Machine m;
    // S7 set on the same line already applies to the dial that follows it.
    m.type("ATE0S7=3DT127.0.0.1\r");
    m.clear();
    // S7=3 allows 3000 ms: at 2900 the dial still runs, and 200 more make 3100 and end it.
    m.advance(2900);
    EXPECT_EQ(m.m_machine.mode(), M::Dialling);
    m.advance(200);
    EXPECT_EQ(m.m_machine.mode(), M::Command);
    EXPECT_EQ(m.takeText(), NoCarrier);
}

struct EscapeCase {
    const char* name;
    std::function<void(Machine&)> input;
    ModemMode mode;
    // What the remote must have received. A completed escape leaves nothing here; a failed one
    // must deliver the held pluses as data.
    std::string network;
};

class EscapeTest : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTest, GuardTimeDecides) {
    Machine m;
    enter(m, Start::Online);
    GetParam().input(m);
    EXPECT_EQ(m.m_machine.mode(), GetParam().mode);
    EXPECT_EQ(m.takeNetwork(), GetParam().network);
}

INSTANTIATE_TEST_SUITE_P(
    Escapes, EscapeTest,
    ::testing::Values(
        EscapeCase{"Guarded", [](Machine& m) { m.escape(); }, M::OnlineCommand, ""},
        EscapeCase{"NoGuardBefore",
                   [](Machine& m) {
                       m.advance(GuardMs + 10);
                       // The x breaks the silence before the pluses, so all four bytes are data.
                       m.type("x+++");
                       m.advance(GuardMs + 10);
                   },
                   M::Online, "x+++"},
        EscapeCase{"DataRightAfter",
                   [](Machine& m) {
                       m.advance(GuardMs + 10);
                       // The y arrives before the second guard time has passed, so the pluses are
                       // sent on ahead of it in their order.
                       m.type("+++y");
                       m.advance(GuardMs + 10);
                   },
                   M::Online, "+++y"},
        EscapeCase{"TwoPlusesThenSilence",
                   [](Machine& m) {
                       m.advance(GuardMs + 10);
                       // Too few for an escape; the silence must release the two bytes and not
                       // leave them held for good.
                       m.type("++");
                       m.advance(GuardMs + 10);
                   },
                   M::Online, "++"},
        EscapeCase{"SlowPluses",
                   [](Machine& m) {
                       m.advance(GuardMs + 10);
                       m.type("+");
                       // A full guard time between the pluses breaks the sequence, and the two
                       // that follow cannot complete it.
                       m.advance(GuardMs + 10);
                       m.type("++");
                       m.advance(GuardMs + 10);
                   },
                   M::Online, "+++"},
        EscapeCase{"FourPluses",
                   [](Machine& m) {
                       m.advance(GuardMs + 10);
                       // The fourth plus makes the sequence too long, so it is all data.
                       m.type("++++");
                       m.advance(GuardMs + 10);
                   },
                   M::Online, "++++"},
        EscapeCase{"OtherEscapeChar",
                   [](Machine& m) {
                       m.escape();
                       // 42 is the code of '*'. The O on the same line goes back online, so the
                       // next guard time starts in data mode.
                       m.type("ATS2=42O\r");
                       m.advance(GuardMs + 10);
                       m.type("***");
                       m.advance(GuardMs + 10);
                   },
                   M::OnlineCommand, ""},
        EscapeCase{"EscapeDisabledByS2",
                   [](Machine& m) {
                       m.escape();
                       // With this value in S2 the pluses are ordinary data and reach the remote.
                       m.type("ATS2=200O\r");
                       m.escape();
                   },
                   M::Online, "+++"},
        EscapeCase{"BinaryDataPasses",
                   [](Machine& m) { m.type(std::string("\xff\x00\x2b\x0d", 4)); }, M::Online,
                   std::string("\xff\x00\x2b\x0d", 4)}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ModemMachineDtr, DtrModesTable) {
    struct Case {
        const char* setting;
        ModemMode mode;
        std::vector<ActionKind> actions;
    };
    // &D0 ignores the drop and &D1 goes to command mode with the call kept; &D2 and &D3 both end
    // the call here.
    const Case cases[] = {
        {"&D0", M::Online, {}},
        {"&D1", M::OnlineCommand, {}},
        {"&D2", M::Command, {A::HangUp}},
        {"&D3", M::Command, {A::HangUp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        Machine m;
        // Set before enter(), which turns off echo but leaves &D alone.
        m.type(std::string("AT") + c.setting + "\r");
        enter(m, Start::Online);
        m.m_machine.dtrDropped(m.m_now, m.m_out);
        EXPECT_EQ(m.m_machine.mode(), c.mode);
        EXPECT_EQ(m.takeActions(), c.actions);
    }
}

TEST(ModemMachineDcd, AmpersandC0KeepsDcdOn) {
    Machine m;
    m.type("AT&C0\r");
    // No call is up, so DCD can only be on because &C0 forces it; &C1 ties it to the call again.
    EXPECT_TRUE(m.m_machine.dcd());
    m.type("AT&C1\r");
    EXPECT_FALSE(m.m_machine.dcd());
}

TEST(ModemMachineAnswer, AutoAnswerAfterS0RingsCountingS1) {
    Machine m;
    m.type("ATE0S0=3\r");
    // A non-zero S0 is what makes the machine ask for its port to be opened.
    EXPECT_TRUE(m.m_machine.wantsListening());
    m.clear();
    ASSERT_TRUE(m.m_machine.incomingCall(m.m_now, m.m_out));
    EXPECT_TRUE(m.m_machine.ri());
    m.advance(RingMs);
    // The call itself gave the first RING, so one interval later S1 stands at 2, one short of
    // S0=3.
    EXPECT_EQ(m.m_machine.settings().reg(SReg::RingCount), 2);
    EXPECT_TRUE(m.takeActions().empty());
    m.advance(RingMs);
    // The text was last cleared before the call, so it holds all three rings. The third reaches S0
    // and the answer follows in the same tick.
    EXPECT_EQ(m.takeText(), "\r\nRING\r\n\r\nRING\r\n\r\nRING\r\n" + std::string(Connect));
    EXPECT_EQ(m.takeActions(), std::vector<ActionKind>{A::Answer});
    EXPECT_EQ(m.m_machine.mode(), M::Online);
    EXPECT_FALSE(m.m_machine.ri());
}

TEST(ModemMachineAnswer, CallerLeavingStopsTheRinging) {
    Machine m;
    m.type("ATE0\r");
    ASSERT_TRUE(m.m_machine.incomingCall(m.m_now, m.m_out));
    m.m_machine.incomingGone(m.m_out);
    // Drops the first RING, so any text after this would be a ring for a caller who has left.
    m.clear();
    m.advance(RingMs * 3);
    EXPECT_EQ(m.takeText(), "");
    EXPECT_FALSE(m.m_machine.ringing());
}

TEST(ModemMachineAnswer, NoListenerMeansNoAnswer) {
    // A machine without a port to listen on: S0 can be set but opens nothing, and ATA fails at
    // once where it would otherwise wait.
    Machine m(false);
    m.type("ATE0S0=1\r");
    EXPECT_FALSE(m.m_machine.wantsListening());
    m.clear();
    m.type("ATA\r");
    EXPECT_EQ(m.takeText(), NoCarrier);
    EXPECT_EQ(m.m_machine.mode(), M::Command);
}

TEST(ModemMachineAnswer, OffHookRefusesCallers) {
    Machine m;
    m.type("ATE0H1\r");
    // H1 takes the line off hook, so a caller finds it engaged although no call is up.
    EXPECT_FALSE(m.m_machine.incomingCall(m.m_now, m.m_out));
}

}  // namespace
}  // namespace pc::modem
