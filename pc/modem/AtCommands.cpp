// The AT command set: one command line, after its "AT", run command by
// command. A command either continues the line, ends it with its own result
// (D, A, O, Z), or fails it with ERROR.

#include <optional>

#include "pc/Ascii.h"
#include "pc/modem/ModemMachine.h"

namespace pc::modem {

namespace {

constexpr int MaxValue = 255;

void skipSpaces(std::string_view line, size_t& at) {
    while (at < line.size() && line[at] == ' ') {
        ++at;
    }
}

// The decimal number at line[at], 0 when there are no digits; nullopt when
// it exceeds 255.
std::optional<int> number(std::string_view line, size_t& at) {
    // Without digits the loop does not run and 0 stays, which is why "E" means the same as "E0".
    int value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        value = value * 10 + (line[at] - '0');
        // Testing after each digit keeps a long run from overflowing: value is at most 255 before
        // the next step, so at most 2559 after it.
        if (value > MaxValue) {
            return std::nullopt;
        }
        ++at;
    }
    return value;
}

// A 0..limit switch argument.
std::optional<int> switchValue(std::string_view line, size_t& at, int limit) {
    const auto value = number(line, at);
    if (!value || *value > limit) {
        return std::nullopt;
    }
    return value;
}

// Pads on the left: 7 becomes "007" and 40 becomes "040".
std::string threeDigits(int value) {
    std::string text = std::to_string(value);
    return std::string(3 - std::min<size_t>(3, text.size()), '0') + text;
}

}  // namespace

// Runs commands from left to right until the line is used up, one of them ends it, or one fails.
// Nothing is rolled back on failure: with "E0X9" the echo is already off when X9, above its limit
// of 4, brings ERROR. An empty line goes straight to OK.
void ModemMachine::executeLine(std::string_view line, int64_t nowMs, ModemOutput& out) {
    size_t at = 0;
    for (;;) {
        skipSpaces(line, at);
        if (at >= line.size()) {
            result(ResultCode::Ok, out);
            return;
        }
        switch (runCommand(line, at, nowMs, out)) {
            case CommandOutcome::Continue:
                break;
            case CommandOutcome::Done:
                return;
            case CommandOutcome::Failed:
                result(ResultCode::Error, out);
                return;
        }
    }
}

// Needs at < line.size(), which executeLine() checks before the call. Cases that break out of the
// switch share the last return: an argument out of range leaves value empty and the setting as it
// was, and the command fails.
ModemMachine::CommandOutcome ModemMachine::runCommand(std::string_view line, size_t& at,
                                                      int64_t nowMs, ModemOutput& out) {
    const char letter = asciiUpper(line[at++]);
    std::optional<int> value;
    switch (letter) {
        case 'A':
            return commandAnswer(nowMs, out);
        case 'D':
            return commandDial(line.substr(at), nowMs, out);
        case 'O':
            value = switchValue(line, at, 0);
            return value ? commandOnline(nowMs, out) : CommandOutcome::Failed;
        case 'Z':
            value = switchValue(line, at, 0);
            return value ? commandReset(out) : CommandOutcome::Failed;
        case 'S':
            return commandRegister(line, at, out);
        case '&':
            return commandAmpersand(line, at);
        case 'H':
            value = switchValue(line, at, 1);
            if (!value) {
                return CommandOutcome::Failed;
            }
            if (*value == 1) {
                m_offHook = true;  // busy: callers are refused
                return CommandOutcome::Continue;
            }
            return commandHangUp(out);
        case 'I':
            value = switchValue(line, at, 0);
            if (!value) {
                return CommandOutcome::Failed;
            }
            info("KavroTerm modem", out);
            return CommandOutcome::Continue;
        case 'E':
            value = switchValue(line, at, 1);
            if (value) {
                m_settings.echo = *value == 1;
            }
            break;
        case 'V':
            value = switchValue(line, at, 1);
            if (value) {
                m_settings.result.verbose = *value == 1;
            }
            break;
        case 'Q':
            value = switchValue(line, at, 1);
            if (value) {
                m_settings.result.quiet = *value == 1;
            }
            break;
        case 'X':
            value = switchValue(line, at, 4);
            if (value) {
                m_settings.result.xLevel = static_cast<uint8_t>(*value);
            }
            break;
        case 'L':  // speaker volume and mode: nothing to do without a speaker
        case 'M':
            value = switchValue(line, at, 3);
            break;
        default:
            return CommandOutcome::Failed;
    }
    return value ? CommandOutcome::Continue : CommandOutcome::Failed;
}

// Queues a Dial action with the target as text and sets the mode to Dialling, with a deadline of
// nowMs plus carrierWaitMs(). The target is not checked here beyond being non-empty: "T 555-1234 "
// gives "555-1234".
ModemMachine::CommandOutcome ModemMachine::commandDial(std::string_view rest, int64_t nowMs,
                                                       ModemOutput& out) {
    if (callUp()) {
        return CommandOutcome::Failed;
    }
    size_t at = 0;
    skipSpaces(rest, at);
    if (at < rest.size() && (asciiUpper(rest[at]) == 'T' || asciiUpper(rest[at]) == 'P')) {
        ++at;
    }
    std::string_view target = rest.substr(at);
    while (!target.empty() && target.front() == ' ') {
        target.remove_prefix(1);
    }
    while (!target.empty() && target.back() == ' ') {
        target.remove_suffix(1);
    }
    if (target.empty()) {
        return CommandOutcome::Failed;
    }
    // A caller still ringing is turned away first: HangUp goes into the actions ahead of Dial.
    if (m_ringing) {
        out.actions.push_back({ActionKind::HangUp, {}});
        m_ringing = false;
        m_riOn = false;
    }
    out.actions.push_back({ActionKind::Dial, std::string(target)});
    m_mode = ModemMode::Dialling;
    m_deadlineMs = nowMs + carrierWaitMs();
    return CommandOutcome::Done;
}

// A ringing caller is answered, a modem that can listen waits for one with a deadline, and
// otherwise NO CARRIER ends the line. With a call already up the command fails.
ModemMachine::CommandOutcome ModemMachine::commandAnswer(int64_t nowMs, ModemOutput& out) {
    if (callUp()) {
        return CommandOutcome::Failed;
    }
    if (m_ringing) {
        answerRinging(nowMs, out);
    } else if (m_canListen) {
        // H1 marks the line busy so that callers are refused; waiting for one has to undo that.
        m_offHook = false;
        m_mode = ModemMode::Answering;
        m_deadlineMs = nowMs + carrierWaitMs();
    } else {
        result(ResultCode::NoCarrier, out);
    }
    return CommandOutcome::Done;
}

// Resumes a call that was left for command mode. In another mode there is nothing to resume, and
// the answer is NO CARRIER, not ERROR.
ModemMachine::CommandOutcome ModemMachine::commandOnline(int64_t nowMs, ModemOutput& out) {
    if (m_mode == ModemMode::OnlineCommand) {
        goOnline(nowMs, out);
    } else {
        result(ResultCode::NoCarrier, out);
    }
    return CommandOutcome::Done;
}

// Returns the line to rest but keeps the settings. It writes no result itself, so "H0E1" goes on
// to E1, and commandReset() can use it before sending its own OK.
ModemMachine::CommandOutcome ModemMachine::commandHangUp(ModemOutput& out) {
    if (callUp() || m_ringing) {
        out.actions.push_back({ActionKind::HangUp, {}});
    }
    m_ringing = false;
    m_riOn = false;
    m_offHook = false;
    m_escapeCount = 0;
    m_mode = ModemMode::Command;
    return CommandOutcome::Continue;
}

// Ends the line, so commands after Z are not run: in "ZE0" the E0 is dropped. m_selectedRegister
// is not part of the settings and stays as it was.
ModemMachine::CommandOutcome ModemMachine::commandReset(ModemOutput& out) {
    (void)commandHangUp(out);
    m_settings = ModemSettings{};
    result(ResultCode::Ok, out);
    return CommandOutcome::Done;
}

// Selects, stores or queries a register, and the register number may be left out: "S7=40" stores
// 40, and a later "S=5" writes register 7 again. "S7=" stores 0, as number() gives 0 without
// digits.
ModemMachine::CommandOutcome ModemMachine::commandRegister(std::string_view line, size_t& at,
                                                           ModemOutput& out) {
    if (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        const auto reg = number(line, at);
        // This bound guards the index into sRegisters below, so a larger number must not reach
        // m_selectedRegister.
        if (!reg || *reg > SReg::LastRegister) {
            return CommandOutcome::Failed;
        }
        m_selectedRegister = static_cast<uint8_t>(*reg);
    }
    if (at < line.size() && line[at] == '=') {
        ++at;
        const auto value = number(line, at);
        if (!value) {
            return CommandOutcome::Failed;
        }
        m_settings.sRegisters[m_selectedRegister] = static_cast<uint8_t>(*value);
    } else if (at < line.size() && line[at] == '?') {
        ++at;
        info(threeDigits(m_settings.reg(m_selectedRegister)), out);
    }
    return CommandOutcome::Continue;
}

ModemMachine::CommandOutcome ModemMachine::commandAmpersand(std::string_view line, size_t& at) {
    if (at >= line.size()) {
        return CommandOutcome::Failed;
    }
    const char letter = asciiUpper(line[at++]);
    std::optional<int> value;
    switch (letter) {
        case 'C':
            value = switchValue(line, at, 1);
            if (value) {
                m_settings.dcdFollowsCarrier = *value == 1;
            }
            break;
        case 'D':
            value = switchValue(line, at, 3);
            if (value) {
                m_settings.dtrMode = static_cast<DtrMode>(*value);
            }
            break;
        case 'F':
            value = switchValue(line, at, 0);
            if (value) {
                // Unlike Z, this leaves the call and the ring state alone, and the line goes on.
                m_settings = ModemSettings{};
            }
            break;
        default:
            return CommandOutcome::Failed;
    }
    return value ? CommandOutcome::Continue : CommandOutcome::Failed;
}

}  // namespace pc::modem
