/*
 * Runs one phone call from the first attempt until it connects, is aborted or is given up. dial()
 * puts the entry's settings in force and reopens the port, then loops: runPhase does the waiting,
 * serial and screen work of one phase and returns an event, and nextPhase turns that event into
 * the next phase. attempt() has to come before the echo, answer and line phases, because it renews
 * the result reader and sets the deadline they check. Local echo is off while dialling, and its
 * saved value is put back however the loop ends.
 */
#include "phonebook/Dialer.h"

#include <array>

#include "phonebook/DialSettings.h"
#include "phonebook/DialWindow.h"
#include "ui/KeyCodes.h"
#include "ui/QuietTicks.h"
#include "ui/TextUtil.h"

namespace phonebook {
namespace {

constexpr uint8_t CarriageReturn = 0x0D;
constexpr uint8_t Escape = 0x1B;
constexpr size_t InitStringLength = 40;
constexpr size_t AbortWidth = 20;
constexpr size_t MemoLabelWidth = 7;
constexpr ui::StepId CancelStep = 1;
constexpr std::array<ui::Hotspot, 1> CancelTable{ui::cancelOnlyHotspot(CancelStep)};

}  // namespace

Dialer::Dialer(const DialerParts& parts)
    : m_parts(parts), m_modemString{parts.tx,
                                    parts.rx,
                                    parts.lines,
                                    parts.toolkit.platform.clock(),
                                    parts.toolkit.terminalLive,
                                    parts.host} {}

DialEnd Dialer::dial(PhoneEntry& working, size_t slot, CallKind kind) {
    // An empty entry gives up before the settings, the port or the screen are touched.
    if (working.empty()) {
        return DialEnd::GivenUp;
    }
    auto& p = m_parts;
    // The entry's settings go into the active ones first, because portSetup builds the port's
    // parameters from them.
    applyComm(p.active.comm, dialComm(working, p.config));
    p.port.reopenPort(config::portSetup(p.config, p.active));

    m_attempts = 0;
    // Forgets the echo value of an earlier call, which restoreEcho would otherwise write back over
    // a setting changed since.
    m_savedEcho.reset();
    const ui::PointerModeScope savedModes(p.toolkit.pointer);
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        drawDialWindow(p.toolkit.display);
    }
    p.toolkit.boxes.showCancelPanel();
    p.toolkit.pointer.setHotspotTable(CancelTable);
    p.toolkit.pointer.showPointer();
    p.toolkit.pointer.setRightClickCancels(true);
    p.toolkit.pointer.setCancelPending(false);

    DialPhase phase = DialPhase::Attempt;
    while (!callEnded(phase)) {
        const DialMove move = nextPhase(phase, runPhase(phase, working));
        if (move.action == DialAction::StopModem) {
            // The phase changes whether or not this byte gets out, so the result of the drain is
            // ignored.
            p.tx.put(Escape);
            (void)drainTx();
        }
        phase = move.phase;
    }
    DialEnd end = DialEnd::GivenUp;
    if (phase == DialPhase::Connected) {
        connected(working, slot, kind);
        end = DialEnd::Connected;
    } else {
        // An abort shows its message and waits before finish() wipes the window. A connected call
        // skips finish(), so the dial window is not cleared here.
        if (phase == DialPhase::Aborted) {
            abort();
            end = DialEnd::Aborted;
        }
        finish();
    }
    p.toolkit.pointer.setCancelPending(false);
    p.toolkit.pointer.clearPendingClick();
    return end;
}

DialEvent Dialer::runPhase(DialPhase phase, const PhoneEntry& working) {
    switch (phase) {
        case DialPhase::Attempt:
            return attempt(working);
        case DialPhase::Echo:
            return takeEcho();
        case DialPhase::Wait:
            return awaitAnswer();
        case DialPhase::Line:
            return readLine();
        case DialPhase::Pause:
            return pauseBeforeRedial();
        case DialPhase::Connected:
        case DialPhase::Aborted:
        case DialPhase::GivenUp:
            break;
    }
    // The end phases have no work to run; this only gives the switch a value to return.
    return DialEvent::NotReady;
}

DialEvent Dialer::attempt(const PhoneEntry& working) {
    auto& p = m_parts;
    m_reader = ResultLineReader{};
    // Checked before the counter moves, so an attempt that finds CTS low or unread bytes waiting
    // is not counted or shown.
    if (!p.lines.clearToSend() || p.rx.count() != 0) {
        return DialEvent::NotReady;
    }
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        drawField(p.toolkit.display, DialRowY, DialValueCol, working.name(), EntryLayout::Name.size,
                  ui::LightMagenta);
        showAttemptNumber(p.toolkit.display, ++m_attempts);
    }
    // Saved only once per call. A second attempt already finds echo off, and saving that would
    // lose the user's value.
    if (!m_savedEcho) {
        m_savedEcho = p.active.comm.localEcho;
    }
    p.active.comm.localEcho = config::OptionOff;

    sendField(working.dialString());
    sendField(working.phone());
    p.tx.put(CarriageReturn);
    // A failed drain leaves before the deadline is renewed, though this attempt has already been
    // counted.
    if (!drainTx()) {
        return DialEvent::NotReady;
    }
    // Until the modem answers, the Status row shows what it was sent.
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        const ResultText sent = sentCommand(working);
        drawField(p.toolkit.display, StatusRowY, DialValueCol, sent, ResultLineLength,
                  ui::LightMagenta);
    }
    // The wait starts once the whole command has left the queue, so slow sending does not use up
    // the modem's time to answer.
    m_resultDeadline = p.toolkit.platform.clock().elapsed() + ResultWait;
    return DialEvent::Sent;
}

DialEvent Dialer::takeEcho() {
    auto& p = m_parts;
    // Received bytes are taken before anything else is checked, so a stop or a timeout is only
    // looked for while the queue is empty.
    while (m_reader.phase() == ReaderPhase::Echo) {
        if (p.rx.count() != 0) {
            (void)m_reader.take(p.rx.get());
            continue;
        }
        if (const auto stop = pollStop(true)) {
            return *stop;
        }
        if (resultOverdue()) {
            return DialEvent::TimedOut;
        }
        p.host.idle();
    }
    return DialEvent::EchoEnded;
}

DialEvent Dialer::awaitAnswer() {
    auto& p = m_parts;
    // Waits for two bytes but takes none of them; they stay queued for readLine. A single byte
    // keeps it waiting until another arrives, the user stops the call or the deadline passes.
    while (p.rx.count() < 2) {
        if (const auto stop = pollStop(true)) {
            return *stop;
        }
        if (resultOverdue()) {
            return DialEvent::TimedOut;
        }
        p.host.idle();
    }
    return DialEvent::Answering;
}

DialEvent Dialer::readLine() {
    auto& p = m_parts;
    std::optional<ResultText> line;
    while (!line) {
        if (p.rx.count() != 0) {
            line = m_reader.take(p.rx.get());
            continue;
        }
        // Clicks are not polled once a line is being read, so only Escape can stop the call here.
        if (pollStop(false) == DialEvent::Escape) {
            return DialEvent::Escape;
        }
        if (resultOverdue()) {
            return DialEvent::TimedOut;
        }
        p.host.idle();
    }
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        drawField(p.toolkit.display, StatusRowY, DialValueCol, *line, ResultLineLength,
                  ui::LightMagenta);
    }
    switch (matchResult(*line, p.config)) {
        case ResultKind::Connect:
            return DialEvent::Connect;
        case ResultKind::Busy:
            return DialEvent::Busy;
        case ResultKind::None:
            break;
    }
    // Readies the reader for another line without moving the deadline: all result lines of one
    // attempt share the one wait set in attempt().
    m_reader.nextLine();
    return DialEvent::NoMatch;
}

DialEvent Dialer::pauseBeforeRedial() {
    auto& p = m_parts;
    // Only the first 40 bytes of the configured init field are sent to the modem before the next
    // attempt.
    sendField(p.config.field(config::Field::ModemInit).first(InitStringLength));
    (void)drainTx();
    bool cancelled = false;
    // A key stays in the buffer, so it cuts short the remaining pauses as well as the current one.
    // A click on CANCEL ends the loop through the flag.
    for (int i = 0; i < RedialPauses && !cancelled; ++i) {
        cancelled = keyEndedDelay(RedialPauseUnits);
    }
    if (cancelled) {
        return DialEvent::Cancel;
    }
    // Takes the key that ended the pauses. Escape stops the call; another key has merely brought
    // the redial forward.
    if (p.toolkit.platform.keyboard().peek()) {
        if (p.toolkit.platform.readKey().character == ui::keys::Escape) {
            return DialEvent::Escape;
        }
    }
    // attempt() refuses to start while received bytes are waiting, so leftovers of the last result
    // must go first.
    while (p.rx.count() != 0) {
        (void)p.rx.get();
    }
    p.tx.reset();
    return DialEvent::PauseOver;
}

ResultText Dialer::sentCommand(const PhoneEntry& working) {
    ResultText text{};
    size_t n = 0;
    // Joins the two fields without their padding: trimmed lengths of 4 and 7 fill the first 11
    // characters, and the rest stay zero, which drawField shows as blanks. Text beyond the size of
    // the row is dropped.
    for (const std::span<const uint8_t> field : {working.dialString(), working.phone()}) {
        const size_t length = ui::trimmedLength(field.data(), field.size());
        for (size_t i = 0; i < length && n < text.size(); ++i) {
            text[n++] = field[i];
        }
    }
    return text;
}

bool Dialer::resultOverdue() {
    return m_parts.toolkit.platform.clock().elapsed() >= m_resultDeadline;
}

void Dialer::connected(PhoneEntry& working, size_t slot, CallKind kind) {
    auto& p = m_parts;
    restoreEcho();
    // Only a phone book call shows the memo and updates its slot. A manual call leaves the book
    // alone.
    if (kind == CallKind::PhoneBook) {
        {
            ui::PointerHidden hidden(p.toolkit.pointer);
            const std::array<uint8_t, 4> memo{'M', 'e', 'm', 'o'};
            // The label is padded to seven cells, the length of "Attempt", so that nothing of the
            // old word stays behind "Memo".
            drawField(p.toolkit.display, AttemptRowY, 24, memo, MemoLabelWidth, ui::LightGrey);
            drawField(p.toolkit.display, AttemptRowY, DialValueCol, working.memo(),
                      EntryLayout::Memo.size, ui::LightMagenta);
        }
        p.delay.delay(ui::DelayUnits542);
        p.book.stampCall(slot, working);
    }
    p.sound.alert(p.config.option(config::Field::Sound));
    p.toolkit.boxes.closeButtonPanel();
}

void Dialer::abort() {
    auto& p = m_parts;
    restoreEcho();
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        const std::array<uint8_t, 5> text{'A', 'B', 'O', 'R', 'T'};
        drawField(p.toolkit.display, StatusRowY, DialValueCol, text, AbortWidth, ui::LightMagenta);
    }
    p.delay.delay(ui::DelayUnits542);
    // Emptied after the delay, so bytes that arrived while the message was up are dropped too.
    p.rx.reset();
    p.tx.reset();
}

void Dialer::finish() {
    auto& p = m_parts;
    // After abort() this writes the same saved value a second time, which changes nothing.
    restoreEcho();
    {
        ui::PointerHidden hidden(p.toolkit.pointer);
        clearDialWindow(p.toolkit.display);
    }
    p.toolkit.boxes.closeButtonPanel();
}

std::optional<DialEvent> Dialer::pollStop(bool clicks) {
    auto& p = m_parts;
    // A click counts as Cancel only when dispatchClick accepts it; otherwise the keyboard is still
    // checked.
    if (clicks && p.toolkit.pointer.pollClick()) {
        if (p.toolkit.pointer.dispatchClick()) {
            return DialEvent::Cancel;
        }
    }
    // Until the result is overdue only a key, a click or a received byte
    // (each ends the sleep) can change what the caller decides.
    const pc::Clock& clock = p.toolkit.platform.clock();
    const uint32_t ticks = clock.biosTicks();
    // The sleep is bounded by the time left to the deadline, so the caller's overdue check is not
    // held up.
    p.toolkit.platform.quietFor(ticks, ui::ticksToDeadline(m_resultDeadline - clock.elapsed()));
    if (const auto key = p.toolkit.platform.pollKey()) {
        if (key->character == ui::keys::Escape) {
            return DialEvent::Escape;
        }
    }
    return std::nullopt;
}

void Dialer::sendField(std::span<const uint8_t> field) {
    serial::sendModemString(m_modemString, field);
}

bool Dialer::drainTx() {
    auto& p = m_parts;
    auto lastProgress = p.toolkit.platform.clock().elapsed();
    while (p.tx.count() != 0) {
        // Both a successful pump and a raised CTS restart the timer, so the limit measures a stall
        // and not the total sending time. A long command on a slow line is therefore not cut off.
        if (p.tx.pump() || p.lines.clearToSend()) {
            lastProgress = p.toolkit.platform.clock().elapsed();
        } else if (p.toolkit.platform.clock().elapsed() - lastProgress > serial::DrainGiveUp) {
            // CTS held low by a modem that went away: do not hang here.
            p.tx.reset();
            return false;
        } else {
            p.host.idle();
        }
    }
    return true;
}

bool Dialer::keyEndedDelay(uint32_t units) {
    auto& p = m_parts;
    // Most of a redialling call is spent here: CANCEL and the right click
    // (an Esc) work in the pause too.
    bool clicked = false;
    (void)p.delay.delayOrKey(units, [&] {
        // Returning true ends the delay. When a key ends it instead, the flag stays false, and the
        // caller finds the key itself.
        clicked = p.toolkit.pointer.pollClick() && p.toolkit.pointer.dispatchClick();
        return clicked;
    });
    return clicked;
}

void Dialer::restoreEcho() {
    // Nothing is saved if no attempt got as far as sending, and then the setting is left as it is.
    if (m_savedEcho) {
        m_parts.active.comm.localEcho = *m_savedEcho;
    }
}

}  // namespace phonebook
