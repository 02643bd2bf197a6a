/*
 * Runs a modem as a state machine in which m_mode decides what a DTE byte means: part of a
 * command, a key that cancels a dial, or data for the call. Methods append to the caller's
 * ModemOutput and switch mode at once, so the caller has to carry out the actions afterwards, in
 * order. Waiting is kept as stored times that nextDeadlineMs reports and tick acts on, so the two
 * must agree on their comparisons. goOnline, endCall and remoteClosed bring a call up or down and
 * clear the count of held escape characters.
 */
#include "pc/modem/ModemMachine.h"

#include <algorithm>
#include <cstring>

#include "pc/Ascii.h"

namespace pc::modem {

namespace {

void append(std::vector<uint8_t>& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

}  // namespace

ModemMachine::ModemMachine(bool canListen, ModemTiming timing)
    : m_canListen(canListen), m_timing(timing) {}

void ModemMachine::fromDte(std::span<const uint8_t> bytes, int64_t nowMs, ModemOutput& out) {
    size_t at = 0;
    while (at < bytes.size()) {
        // The mode is read again on each turn because one byte can change it: a CR may start a
        // dial, and the next byte of the same buffer then cancels it. Online takes all the rest in
        // one go, since data bytes alone do not leave that mode; tick or an event does.
        switch (m_mode) {
            case ModemMode::Online:
                onlineBytes(bytes.subspan(at), nowMs, out);
                return;
            case ModemMode::Dialling:
            case ModemMode::Answering:
                // Any key but a line feed (often sent after the CR) gives up,
                // as on a real modem.
                if (bytes[at] != m_settings.reg(SReg::LineFeed)) {
                    // Only a dial has work outside the machine to stop. Waiting for a caller ends
                    // with the mode change alone.
                    if (m_mode == ModemMode::Dialling) {
                        out.actions.push_back({ActionKind::AbortDial, {}});
                    }
                    m_mode = ModemMode::Command;
                    result(ResultCode::NoCarrier, out);
                }
                // The cancelling key is used up here: it is neither echoed nor taken as the start
                // of a command line.
                ++at;
                break;
            case ModemMode::Command:
            case ModemMode::OnlineCommand:
                commandByte(bytes[at++], nowMs, out);
                break;
        }
    }
}

// Collects one command line a byte at a time through WaitA, WaitT and InLine. m_line holds what
// follows "AT", in the case it was typed; only the prefix is matched without regard to case.
void ModemMachine::commandByte(uint8_t byte, int64_t nowMs, ModemOutput& out) {
    if (m_settings.echo) {
        out.toDte.push_back(byte);
    }
    const uint8_t letter = asciiUpper(byte);
    switch (m_lineState) {
        case LineState::WaitA:
            if (letter == 'A') {
                m_lineState = LineState::WaitT;
            }
            return;
        case LineState::WaitT:
            if (letter == 'T') {
                m_line.clear();
                m_lineOverflow = false;
                m_lineState = LineState::InLine;
            } else if (letter == '/') {
                m_lineState = LineState::WaitA;
                // executeLine takes a view, so it gets a local copy that stays unchanged whatever
                // happens to the members while it runs. No CR is needed after "A/".
                const std::string repeat = m_lastLine;
                // Runs with the state already back at WaitA, so a command that changes mode leaves
                // the parser ready for a new line.
                executeLine(repeat, nowMs, out);
            } else if (letter != 'A') {
                // Another 'A' keeps the state, so "AAT" still opens a line; any other character
                // starts the search over.
                m_lineState = LineState::WaitA;
            }
            return;
        case LineState::InLine:
            break;
    }
    // The CR and backspace registers are compared before control codes are filtered out, since
    // values such as 13 and 8 would otherwise be swallowed by that filter.
    if (byte == m_settings.reg(SReg::CarriageReturn)) {
        m_lineState = LineState::WaitA;
        if (m_lineOverflow) {
            // An overlong line is refused as a whole and m_lastLine is left alone, so "A/" still
            // repeats the last line that fitted.
            result(ResultCode::Error, out);
            return;
        }
        m_lastLine = m_line;
        const std::string line = m_line;
        executeLine(line, nowMs, out);
        return;
    }
    if (byte == m_settings.reg(SReg::Backspace)) {
        // Backspace on an empty line does nothing; it cannot take back the "AT".
        if (!m_line.empty()) {
            m_line.pop_back();
        }
        return;
    }
    if (byte < 0x20 || byte == 0x7F) {
        return;
    }
    // The 2 stands for "AT". With 77 characters stored, 79 is below 80 and one more fits; with 78
    // the next one overflows. The flag stays set even if backspaces follow, until the next "AT"
    // clears it.
    if (m_line.size() + 2 >= MaxCommandLine) {
        m_lineOverflow = true;
        return;
    }
    m_line.push_back(static_cast<char>(byte));
}

// Passes data on while holding back up to three escape characters that may form the escape
// sequence. The first needs a quiet time of at least guardMs before it, the others at most
// guardMs. With a guard of 1000 ms, "+++" arriving together after 1200 ms of quiet is held, as the
// gaps are 1200, 0 and 0; in "a+++" the first gap is 0, so all of it is data.
void ModemMachine::onlineBytes(std::span<const uint8_t> bytes, int64_t nowMs, ModemOutput& out) {
    const uint8_t escape = m_settings.reg(SReg::EscapeChar);
    // An escape character above 127 turns detection off, and everything is data.
    if (escape > 127) {
        out.toNetwork.insert(out.toNetwork.end(), bytes.begin(), bytes.end());
        m_lastDteByteMs = nowMs;
        return;
    }
    for (size_t at = 0; at < bytes.size();) {
        // Runs without the escape character pass in one piece.
        if (m_escapeCount == 0) {
            const void* hit = std::memchr(bytes.data() + at, escape, bytes.size() - at);
            const size_t end = hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) -
                                                         bytes.data())
                                   : bytes.size();
            if (end > at) {
                out.toNetwork.insert(out.toNetwork.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                                     bytes.begin() + static_cast<ptrdiff_t>(end));
                m_lastDteByteMs = nowMs;
                at = end;
                continue;
            }
        }
        const uint8_t byte = bytes[at++];
        const int64_t quietMs = nowMs - m_lastDteByteMs;
        const bool guarded = m_escapeCount == 0 ? quietMs >= guardMs() : quietMs <= guardMs();
        // A fourth escape character fails the count test, so the three held ones and the fourth
        // all go out as data.
        if (byte == escape && m_escapeCount < 3 && guarded) {
            ++m_escapeCount;
        } else {
            // Held characters go first, which keeps the byte order the DTE sent.
            flushHeldEscape(out);
            out.toNetwork.push_back(byte);
        }
        m_lastDteByteMs = nowMs;
    }
}

void ModemMachine::flushHeldEscape(ModemOutput& out) {
    out.toNetwork.insert(out.toNetwork.end(), static_cast<size_t>(m_escapeCount),
                         m_settings.reg(SReg::EscapeChar));
    m_escapeCount = 0;
}

void ModemMachine::tick(int64_t nowMs, ModemOutput& out) {
    switch (m_mode) {
        case ModemMode::Online:
            // The closing quiet time is checked here, as no byte arrives to trigger it. The three
            // characters are dropped, not sent.
            if (m_escapeCount == 3 && nowMs - m_lastDteByteMs >= guardMs()) {
                m_escapeCount = 0;
                m_mode = ModemMode::OnlineCommand;
                m_lineState = LineState::WaitA;
                result(ResultCode::Ok, out);
            } else if (m_escapeCount > 0 && m_escapeCount < 3 &&
                       nowMs - m_lastDteByteMs > guardMs()) {
                // Too slow for an escape: the characters were data.
                flushHeldEscape(out);
            }
            break;
        case ModemMode::Dialling:
            if (nowMs >= m_deadlineMs) {
                out.actions.push_back({ActionKind::AbortDial, {}});
                m_mode = ModemMode::Command;
                result(ResultCode::NoCarrier, out);
            }
            break;
        case ModemMode::Answering:
            if (nowMs >= m_deadlineMs) {
                m_mode = ModemMode::Command;
                result(ResultCode::NoCarrier, out);
            }
            break;
        case ModemMode::Command:
            if (m_riOn && nowMs >= m_riOffMs) {
                m_riOn = false;
            }
            if (m_ringing && nowMs >= m_nextRingMs) {
                ring(nowMs, out);
            }
            break;
        case ModemMode::OnlineCommand:
            break;
    }
}

// Mirrors the conditions in tick. If this gave an earlier time than tick accepts, the caller would
// wake again and again with nothing done.
std::optional<int64_t> ModemMachine::nextDeadlineMs() const {
    switch (m_mode) {
        case ModemMode::Online:
            if (m_escapeCount > 0) {
                // One or two held characters expire just past the guard time, hence the extra
                // millisecond: last byte at 5000 and guard 1000 gives 6001, while three give 6000.
                return m_lastDteByteMs + guardMs() + (m_escapeCount < 3 ? 1 : 0);
            }
            return std::nullopt;
        case ModemMode::Dialling:
        case ModemMode::Answering:
            return m_deadlineMs;
        case ModemMode::Command:
            if (m_ringing) {
                return m_riOn ? std::min(m_nextRingMs, m_riOffMs) : m_nextRingMs;
            }
            return std::nullopt;
        case ModemMode::OnlineCommand:
            return std::nullopt;
    }
    return std::nullopt;
}

void ModemMachine::dialFinished(DialOutcome outcome, int64_t nowMs, ModemOutput& out) {
    // A result that comes after the dial was cancelled is ignored; the caller can tell from
    // callUp() that a connection was not taken.
    if (m_mode != ModemMode::Dialling) {
        return;
    }
    switch (outcome) {
        case DialOutcome::Connected:
            goOnline(nowMs, out);
            return;
        case DialOutcome::Refused:
            m_mode = ModemMode::Command;
            result(ResultCode::Busy, out);
            return;
        case DialOutcome::NoCarrier:
            m_mode = ModemMode::Command;
            result(ResultCode::NoCarrier, out);
            return;
        case DialOutcome::NoDialtone:
            m_mode = ModemMode::Command;
            result(ResultCode::NoDialtone, out);
            return;
    }
}

// Reports the loss only if a call is up, so a second notice produces no second NO CARRIER. No
// HangUp action is issued.
void ModemMachine::remoteClosed(ModemOutput& out) {
    if (callUp()) {
        m_escapeCount = 0;
        m_mode = ModemMode::Command;
        m_lineState = LineState::WaitA;
        result(ResultCode::NoCarrier, out);
    }
}

bool ModemMachine::incomingCall(int64_t nowMs, ModemOutput& out) {
    if (m_mode == ModemMode::Answering) {
        // A caller arriving during the wait is answered at once, with no RING result.
        m_ringing = true;
        answerRinging(nowMs, out);
        return true;
    }
    if (m_mode != ModemMode::Command || m_ringing || m_offHook) {
        return false;
    }
    m_ringing = true;
    // Rings are counted per call, so the previous caller's count must not bring on an early
    // answer.
    m_settings.sRegisters[SReg::RingCount] = 0;
    ring(nowMs, out);
    return true;
}

void ModemMachine::incomingGone(ModemOutput&) {
    m_ringing = false;
    m_riOn = false;
}

void ModemMachine::ring(int64_t nowMs, ModemOutput& out) {
    uint8_t& count = m_settings.sRegisters[SReg::RingCount];
    // Stops at 255, as wrapping to 0 would drop the count below the answer threshold again.
    if (count < 255) {
        ++count;
    }
    result(ResultCode::Ring, out);
    m_nextRingMs = nowMs + m_timing.ringIntervalMs;
    m_riOn = true;
    // RI is on for a third of the interval: 2000 ms of 6000.
    m_riOffMs = nowMs + m_timing.ringIntervalMs / 3;
    const uint8_t answerAfter = m_settings.reg(SReg::AutoAnswerRings);
    // With a threshold of 2 and rings 6000 ms apart, the first ring leaves count at 1 and the
    // second answers. Zero turns automatic answering off.
    if (answerAfter > 0 && count >= answerAfter) {
        answerRinging(nowMs, out);
    }
}

void ModemMachine::answerRinging(int64_t nowMs, ModemOutput& out) {
    m_ringing = false;
    m_riOn = false;
    out.actions.push_back({ActionKind::Answer, {}});
    // CONNECT is reported before the Answer action is carried out; if that fails, remoteClosed
    // takes the machine back to Command.
    goOnline(nowMs, out);
}

void ModemMachine::dtrDropped(int64_t nowMs, ModemOutput& out) {
    (void)nowMs;
    switch (m_settings.dtrMode) {
        case DtrMode::Ignore:
            return;
        case DtrMode::CommandMode:
            if (m_mode == ModemMode::Online) {
                // The call goes on, so held characters are data that must still reach the remote.
                flushHeldEscape(out);
                m_mode = ModemMode::OnlineCommand;
                m_lineState = LineState::WaitA;
                result(ResultCode::Ok, out);
            }
            return;
        case DtrMode::HangUp:
        case DtrMode::Reset: {
            // Settings are replaced only after the result is written, so NO CARRIER still appears
            // in the format the DTE had chosen. A caller that is still ringing is left alone.
            const bool reset = m_settings.dtrMode == DtrMode::Reset;
            if (callUp()) {
                endCall(ResultCode::NoCarrier, out);
            } else if (m_mode == ModemMode::Dialling) {
                out.actions.push_back({ActionKind::AbortDial, {}});
                m_mode = ModemMode::Command;
                result(ResultCode::NoCarrier, out);
            } else if (m_mode == ModemMode::Answering) {
                m_mode = ModemMode::Command;
                result(ResultCode::NoCarrier, out);
            }
            if (reset) {
                m_settings = ModemSettings{};
                m_offHook = false;
            }
            return;
        }
    }
}

bool ModemMachine::wantsListening() const {
    if (!m_canListen || m_offHook) {
        return false;
    }
    if (m_mode == ModemMode::Answering) {
        return true;
    }
    // In plain command mode callers are let in only when automatic answering is on.
    return m_mode == ModemMode::Command && m_settings.reg(SReg::AutoAnswerRings) > 0;
}

void ModemMachine::result(ResultCode code, ModemOutput& out) const {
    append(out.toDte, formatResult(code, m_dteRate, m_settings.result));
}

void ModemMachine::info(const std::string& text, ModemOutput& out) const {
    append(out.toDte, formatInfo(text, m_settings.result));
}

void ModemMachine::goOnline(int64_t nowMs, ModemOutput& out) {
    m_mode = ModemMode::Online;
    m_escapeCount = 0;
    // Counts the connection as the last byte, so an escape needs a full guard time after CONNECT.
    // Connected at 10000 with a guard of 1000, an escape character at 10500 is data and one at
    // 11000 is held.
    m_lastDteByteMs = nowMs;
    result(ResultCode::Connect, out);
}

void ModemMachine::endCall(ResultCode code, ModemOutput& out) {
    m_escapeCount = 0;
    out.actions.push_back({ActionKind::HangUp, {}});
    m_mode = ModemMode::Command;
    m_lineState = LineState::WaitA;
    result(code, out);
}

int64_t ModemMachine::guardMs() const {
    // The register counts fiftieths of a second: 50 gives 1000 ms, and the largest value, 255,
    // gives 5100 ms.
    return int64_t{m_settings.reg(SReg::EscapeGuardTime)} * 20;
}

int64_t ModemMachine::carrierWaitMs() const {
    // The register counts seconds, and 0 is treated as 1, so the wait is at least 1000 ms.
    return int64_t{std::max<uint8_t>(m_settings.reg(SReg::WaitForCarrier), 1)} * 1000;
}

}  // namespace pc::modem
