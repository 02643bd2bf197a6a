#include "terminal/EscapeSequence.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace terminal {

namespace {

constexpr uint8_t FirstLetter = 0x41;
constexpr uint8_t LastLetter = 0x7A;

// The final bytes of the commands the terminal carries out.
constexpr std::string_view CommandFinals = "HfABCDsuJKmn";

// One lookup per body byte instead of a search of the list.
constexpr std::array<bool, 256> FinalTable = [] {
    std::array<bool, 256> table{};
    for (char c : CommandFinals) table[static_cast<uint8_t>(c)] = true;
    return table;
}();

bool isCommandFinal(uint8_t byte) {
    return FinalTable[byte];
}

EscapeStep outcome(EscapeOutcome kind) {
    EscapeStep step;
    step.outcome = kind;
    return step;
}

}  // namespace

void EscapeSequence::close() {
    m_bytes.fill(0);
    m_count = 0;
}

// keep has taken the opening ESC and the "[", so the sequence is open and
// a byte right after the ESC is something else.
EscapeStep EscapeSequence::take(uint8_t byte) {
    if (byte == Backspace) {
        // Removes the last stored byte; removing the ESC closes the sequence.
        if (--m_count == 0)
            close();
        return outcome(EscapeOutcome::Pending);
    }
    m_bytes[m_count] = byte;
    ++m_count;
    if (m_count == 2)
        return afterIntroducer(byte);
    return inBody(byte);
}

EscapeStep EscapeSequence::afterIntroducer(uint8_t byte) {
    if (byte == Escape) {
        m_count = 1;
        return outcome(EscapeOutcome::ShowEscape);
    }
    close();
    if (byte == CarriageReturn || byte == LineFeedByte)
        return outcome(EscapeOutcome::Reprocess);
    return outcome(EscapeOutcome::Dropped);
}

EscapeStep EscapeSequence::inBody(uint8_t byte) {
    if (isCommandFinal(byte)) {
        EscapeStep step = outcome(EscapeOutcome::Command);
        step.finalByte = byte;
        // Bytes 2 .. count-2 lie between "[" and the final byte.
        step.parameterLength = static_cast<uint8_t>(m_count - 3);
        std::copy_n(m_bytes.begin() + 2, step.parameterLength, step.parameterBytes.begin());
        close();
        return step;
    }
    if (byte == CarriageReturn || byte == LineFeedByte) {
        close();
        return outcome(EscapeOutcome::Reprocess);
    }
    if ((byte >= FirstLetter && byte <= LastLetter) || m_count >= EscapeCapacity) {
        close();
        return outcome(EscapeOutcome::Dropped);
    }
    return outcome(EscapeOutcome::Pending);
}

}  // namespace terminal
