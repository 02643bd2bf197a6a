// The dialer's decisions: every phase against every event.

#include <gtest/gtest.h>

#include <array>

#include "phonebook/DialPhases.h"

namespace {

using namespace phonebook;

// A move that asks nothing of the modem; with the row's own phase it means that the event is
// ignored.
constexpr DialMove go(DialPhase phase) {
    return {phase, DialAction::None};
}
// Expected when Echo times out, and when Wait times out or is ended by Escape or Cancel.
constexpr DialMove stopModemAnd(DialPhase phase) {
    return {phase, DialAction::StopModem};
}

// One letter per phase keeps a row of the matrix readable beside its column list.
constexpr auto A = DialPhase::Attempt;
constexpr auto E = DialPhase::Echo;
constexpr auto W = DialPhase::Wait;
constexpr auto L = DialPhase::Line;
constexpr auto P = DialPhase::Pause;
constexpr auto C = DialPhase::Connected;
constexpr auto X = DialPhase::Aborted;
constexpr auto G = DialPhase::GivenUp;

// The order here is the column order of the table: moves[e] is the answer to Events[e], so a
// change to one needs the same change to the other.
constexpr std::array<DialEvent, DialEventCount> Events{
    DialEvent::NotReady, DialEvent::Sent,   DialEvent::EchoEnded, DialEvent::Answering,
    DialEvent::Connect,  DialEvent::Busy,   DialEvent::NoMatch,   DialEvent::TimedOut,
    DialEvent::Escape,   DialEvent::Cancel, DialEvent::PauseOver,
};

// The phase is stored with its moves, so the order of the rows does not matter.
struct Row {
    DialPhase phase;
    std::array<DialMove, DialEventCount> moves;
};

// Columns: NotReady, Sent, EchoEnded, Answering, Connect, Busy, NoMatch,
// TimedOut, Escape, Cancel, PauseOver.
constexpr std::array<Row, DialPhaseCount> Table{{
    {A, {go(G), go(E), go(A), go(A), go(A), go(A), go(A), go(A), go(A), go(A), go(A)}},
    {E, {go(E), go(E), go(W), go(E), go(E), go(E), go(E), stopModemAnd(P), go(X), go(X), go(E)}},
    {W,
     {go(W), go(W), go(W), go(L), go(W), go(W), go(W), stopModemAnd(P), stopModemAnd(X),
      stopModemAnd(X), go(W)}},
    {L, {go(L), go(L), go(L), go(L), go(C), go(P), go(W), go(P), go(X), go(L), go(L)}},
    {P, {go(P), go(P), go(P), go(P), go(P), go(P), go(P), go(P), go(X), go(X), go(A)}},
    {C, {go(C), go(C), go(C), go(C), go(C), go(C), go(C), go(C), go(C), go(C), go(C)}},
    {X, {go(X), go(X), go(X), go(X), go(X), go(X), go(X), go(X), go(X), go(X), go(X)}},
    {G, {go(G), go(G), go(G), go(G), go(G), go(G), go(G), go(G), go(G), go(G), go(G)}},
}};

// Checks eight phases against eleven events, the ignored ones included. In Line, for example,
// Escape aborts while Cancel changes nothing. EXPECT lets the loop go on, so one run reports every
// wrong cell.
TEST(DialPhases, FullTransitionMatrix) {
    for (const Row& row : Table) {
        for (size_t e = 0; e < Events.size(); ++e) {
            const DialMove move = nextPhase(row.phase, Events[e]);
            EXPECT_EQ(move.phase, row.moves[e].phase)
                << "phase " << int(row.phase) << " event " << int(Events[e]);
            EXPECT_EQ(move.action, row.moves[e].action)
                << "phase " << int(row.phase) << " event " << int(Events[e]);
        }
    }
}

// The three endings are also the phases whose rows above lead only back to themselves.
TEST(DialPhases, OnlyTheThreeEndingsEndACall) {
    for (const Row& row : Table) {
        const bool ending = row.phase == C || row.phase == X || row.phase == G;
        EXPECT_EQ(callEnded(row.phase), ending) << int(row.phase);
    }
}

}  // namespace
